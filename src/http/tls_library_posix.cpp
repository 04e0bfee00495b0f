// The per-library error loaders are the only way left in OpenSSL 3.0 to
// load error texts after start-up declined them (see loadTLSErrorTexts).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "http/tls_library_posix.h"

#include <openssl/core.h>
#include <openssl/core_names.h>
#include <openssl/core_dispatch.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/ssl.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

// Why a context of its own: OpenSSL 3.0 builds a method for every algorithm
// of a kind the first time one of that kind is asked for. Making a TLS
// context asks for every cipher and digest, and reading each certificate's
// key asks for every key type and every decoder. With the default provider's
// full lists a request executes 14.7 million instructions instead of 8.9.
// This context holds a provider that offers the default provider's own
// implementations, of the eight kinds below only those on their lists;
// other kinds pass unchanged.

namespace http::posix {
namespace {

// The first of an algorithm's names ("AES-128-GCM:id-aes128-GCM:2.16…").
std::string_view firstName(const char* names) {
    std::string_view all = names != nullptr ? names : "";
    return all.substr(0, all.find(':'));
}

bool listed(std::string_view name, std::initializer_list<std::string_view> list) {
    for (std::string_view n : list) {
        if (name == n) return true;
    }
    return false;
}

// The record ciphers of the TLS 1.2 and 1.3 suites offered. OpenSSL's
// default list has no CCM suite, and CBC suites run on AES-CBC and HMAC
// when the combined AES-CBC-HMAC ciphers are not offered.
bool keepCipher(std::string_view name) {
    return listed(name, {"AES-128-GCM", "AES-256-GCM", "ChaCha20-Poly1305", "AES-128-CBC", "AES-256-CBC"});
}

// Handshake hashes, every hash a certificate signature may name (Ed448
// hashes with SHAKE-256 inside its signature, SM2 with SM3) and the MD5+SHA1
// pair.
bool keepDigest(std::string_view name) {
    return listed(name, {"SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224", "SHA2-512/256",
                         "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512", "SHAKE-256", "SM3", "MD5",
                         "MD5-SHA1"});
}

// Key types of key exchange and of certificates, and the MAC key of CBC suites.
bool keepKeyType(std::string_view name) {
    return listed(name, {"RSA", "RSA-PSS", "EC", "SM2", "DSA", "X25519", "X448", "ED25519", "ED448", "DH", "DHX",
                         "HMAC"});
}

// Only the decoders of the public keys that certificates carry (DER, in a
// SubjectPublicKeyInfo), and the one that unwraps that structure. Reading
// each certificate's key walks every decoder offered.
bool keepDecoder(const OSSL_ALGORITHM& a) {
    std::string_view props = a.property_definition != nullptr ? a.property_definition : "";
    if (props.find("input=der") == std::string_view::npos) return false;
    if (props.find("structure=SubjectPublicKeyInfo") == std::string_view::npos) return false;
    return listed(firstName(a.algorithm_names), {"RSA", "RSA-PSS", "EC", "SM2", "DSA", "ED25519", "ED448", "DER"});
}

// Every signature a certificate may carry that the default provider checks,
// the handshake's among them, and HMAC, which CBC suites sign their records
// with.
bool keepSignature(std::string_view name) {
    return listed(name, {"RSA", "ECDSA", "SM2", "DSA", "ED25519", "ED448", "HMAC"});
}

// Finite-field and elliptic-curve key exchange.
bool keepKeyExchange(std::string_view name) { return listed(name, {"DH", "ECDH", "X25519", "X448"}); }

// The key schedules of TLS 1.3 and TLS 1.2.
bool keepKDF(std::string_view name) { return listed(name, {"HKDF", "TLS13-KDF", "TLS1-PRF"}); }

bool keep(int operation, const OSSL_ALGORITHM& a) {
    std::string_view name = firstName(a.algorithm_names);
    switch (operation) {
        case OSSL_OP_CIPHER: return keepCipher(name);
        case OSSL_OP_DIGEST: return keepDigest(name);
        case OSSL_OP_KEYMGMT: return keepKeyType(name);
        case OSSL_OP_DECODER: return keepDecoder(a);
        case OSSL_OP_SIGNATURE: return keepSignature(name);
        case OSSL_OP_KEYEXCH: return keepKeyExchange(name);
        case OSSL_OP_KDF: return keepKDF(name);
        case OSSL_OP_MAC: return name == "HMAC";
        default: return true;
    }
}

// The default provider, whose implementations this provider offers.
OSSL_PROVIDER* defaultProvider = nullptr;

// The kinds of algorithm offered only as far as their lists above go.
constexpr int kTrimmedOperations[] = {OSSL_OP_CIPHER,    OSSL_OP_DIGEST,  OSSL_OP_KEYMGMT, OSSL_OP_DECODER,
                                      OSSL_OP_SIGNATURE, OSSL_OP_KEYEXCH, OSSL_OP_KDF,     OSSL_OP_MAC};
// One trimmed list per kind, made on first ask, ending with an empty entry.
std::array<std::vector<OSSL_ALGORITHM>, std::size(kTrimmedOperations)> trimmedLists;
std::array<std::once_flag, std::size(kTrimmedOperations)> trimmedOnce;

const OSSL_ALGORITHM* queryOperation(void*, int operation, int* noCache) {
    *noCache = 0;
    int ignored = 0;
    const OSSL_ALGORITHM* all = ::OSSL_PROVIDER_query_operation(defaultProvider, operation, &ignored);
    for (size_t i = 0; i < std::size(kTrimmedOperations); ++i) {
        if (kTrimmedOperations[i] != operation) continue;
        std::call_once(trimmedOnce[i], [&] {
            for (const OSSL_ALGORITHM* a = all; a != nullptr && a->algorithm_names != nullptr; ++a) {
                if (keep(operation, *a)) trimmedLists[i].push_back(*a);
            }
            trimmedLists[i].push_back(OSSL_ALGORITHM{nullptr, nullptr, nullptr, nullptr});
        });
        return trimmedLists[i].data();
    }
    return all;
}

// The key-exchange groups a client hello may name when the program sets no
// list of its own, by TLS code point: X25519, P-256, X448, P-521, P-384 and
// the five finite-field groups. Making a TLS context looks up the key type
// of every group offered; the default provider offers fifty.
bool offeredGroup(unsigned int id) {
    for (unsigned int g : {29u, 23u, 30u, 25u, 24u, 0x100u, 0x101u, 0x102u, 0x103u, 0x104u}) {
        if (id == g) return true;
    }
    return false;
}

struct GroupFilter {
    OSSL_CALLBACK* cb;
    void* arg;
};

int passOfferedGroup(const OSSL_PARAM params[], void* data) {
    auto* filter = static_cast<GroupFilter*>(data);
    const OSSL_PARAM* id = ::OSSL_PARAM_locate_const(params, OSSL_CAPABILITY_TLS_GROUP_ID);
    unsigned int value = 0;
    if (id == nullptr || ::OSSL_PARAM_get_uint(id, &value) != 1 || !offeredGroup(value)) return 1;
    return filter->cb(params, filter->arg);
}

int getCapabilities(void*, const char* capability, OSSL_CALLBACK* cb, void* arg) {
    if (std::string_view(capability) != "TLS-GROUP") {
        return ::OSSL_PROVIDER_get_capabilities(defaultProvider, capability, cb, arg);
    }
    GroupFilter filter{cb, arg};
    return ::OSSL_PROVIDER_get_capabilities(defaultProvider, capability, passOfferedGroup, &filter);
}

const OSSL_PARAM* gettableParams(void*) {
    static const OSSL_PARAM none[] = {OSSL_PARAM{nullptr, 0, nullptr, 0, 0}};
    return none;
}

int getParams(void*, OSSL_PARAM[]) { return 1; }

void teardown(void*) {}

const OSSL_DISPATCH kDispatch[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)()>(teardown)},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, reinterpret_cast<void (*)()>(gettableParams)},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, reinterpret_cast<void (*)()>(getParams)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)()>(queryOperation)},
    {OSSL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)()>(getCapabilities)},
    {0, nullptr},
};

// The default provider's implementations are handed its own provider
// context, as they expect.
int initTrimmedProvider(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out,
                        void** provctx) {
    *out = kDispatch;
    *provctx = ::OSSL_PROVIDER_get0_provider_ctx(defaultProvider);
    return 1;
}

// OpenSSL's settings for this program. The system's configuration file is
// never read: it could lower the protocol floor or change the trust. The
// legacy tables of cipher and digest names are not filled, since each
// library context copies every name in them into its own name map at its
// first fetch (the copy cost an eighth of a request). Error texts are loaded
// when a message needs one. The clean-up at exit is skipped: the process ends
// anyway.
constexpr std::uint64_t kInitOptions = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                                       OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_SSL_STRINGS |
                                       OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT;

OSSL_LIB_CTX* makeTrimmedContext() {
    // The default provider is loaded into the default context, named by
    // nullptr rather than by its address: what its implementations fetch
    // for themselves (the TLS 1.3 key schedule's digest, HMAC) is then
    // fetched in the calling thread's default context, which becomes this
    // one, from the trimmed lists. Loaded into a context of its own, it
    // fetched from its full lists there, and a request executed 11 % more
    // instructions. On a thread whose default context is still OpenSSL's
    // own, they fetch from the default provider's full lists: slower, with
    // the same result.
    defaultProvider = ::OSSL_PROVIDER_load(nullptr, "default");
    if (defaultProvider == nullptr) return nullptr;
    OSSL_LIB_CTX* lib = ::OSSL_LIB_CTX_new();
    if (lib == nullptr) return nullptr;
    if (::OSSL_PROVIDER_add_builtin(lib, "velmo-tls", initTrimmedProvider) != 1 ||
        ::OSSL_PROVIDER_load(lib, "velmo-tls") == nullptr) {
        ::OSSL_LIB_CTX_free(lib);
        return nullptr;
    }
    // OpenSSL's default random generator is built on AES-CTR, which this
    // context does not offer; a hash generator on SHA-256 is as sound.
    ::RAND_set_DRBG_type(lib, "HASH-DRBG", nullptr, nullptr, "SHA2-256");
    // The first fetch makes the context's name map, copying the legacy
    // tables into it; they are still empty here, so nothing is copied.
    ::EVP_MD_free(::EVP_MD_fetch(lib, "SHA2-256", nullptr));
    return lib;
}

// Checking a certificate's signature looks its digest up in the legacy
// table, so the digests that signatures name are added to it. They go in
// after the context's name map is made: each name is already there, under
// the provider's own names for the digest, and copying them cost a
// fiftieth of a request.
bool addSignatureDigestNames() {
    for (const EVP_MD* md : {::EVP_md5(), ::EVP_md5_sha1(), ::EVP_sha1(), ::EVP_sha224(), ::EVP_sha256(),
                             ::EVP_sha384(), ::EVP_sha512(), ::EVP_sha512_224(), ::EVP_sha512_256(),
                             ::EVP_sha3_224(), ::EVP_sha3_256(), ::EVP_sha3_384(), ::EVP_sha3_512(), ::EVP_sm3()}) {
        const char* name = ::OBJ_nid2sn(::EVP_MD_get_type(md));
        if (name == nullptr || ::OBJ_NAME_add(name, OBJ_NAME_TYPE_MD_METH, reinterpret_cast<const char*>(md)) != 1) {
            return false;
        }
    }
    return true;
}

OSSL_LIB_CTX* trimmedContext = nullptr;

}  // namespace

bool initTLSLibrary() {
    static const bool ok = [] {
        if (::OPENSSL_init_ssl(kInitOptions, nullptr) != 1) return false;
        trimmedContext = makeTrimmedContext();
        return addSignatureDigestNames();
    }();
    return ok;
}

OSSL_LIB_CTX* tlsLibraryContext() {
    // Certificate checks still reach for OpenSSL's default context here and
    // there (comparing a digest's name, for one), and its first use would
    // copy every legacy name into a second name map: a twentieth of a
    // request. As this thread's default, this context serves them too.
    if (trimmedContext != nullptr) ::OSSL_LIB_CTX_set0_default(trimmedContext);
    return trimmedContext;
}

// Loading every library's error texts at start-up cost a fifteenth of a
// request, for texts that only a failure shows. Start-up declines them, which
// also spends OpenSSL's own once-only loader, so the libraries a connection
// can fail in are loaded one by one here.
void loadTLSErrorTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::ERR_load_ERR_strings();
        ::ERR_load_SSL_strings();
        ::ERR_load_X509_strings();
        ::ERR_load_X509V3_strings();
        ::ERR_load_PEM_strings();
        ::ERR_load_ASN1_strings();
        ::ERR_load_EVP_strings();
        ::ERR_load_BIO_strings();
        ::ERR_load_BN_strings();
        ::ERR_load_RSA_strings();
        ::ERR_load_EC_strings();
        ::ERR_load_CRYPTO_strings();
    });
}

}  // namespace http::posix
