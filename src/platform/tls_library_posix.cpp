// The per-library error loaders are the only way left in OpenSSL 3.0 to
// load error texts after start-up declined them (see loadTLSErrorTexts).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/tls_library_posix.h"

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

// Why a context of its own: OpenSSL 3.0 builds a method for every algorithm
// of a kind the first time one of that kind is asked for. Making a TLS
// context asks for every cipher and digest, and reading each certificate's
// key asks for every key type and every decoder. With the default provider's
// full lists that was about half of a request's work. This context holds a
// provider that offers the default provider's own implementations, of the
// four kinds below only those on their lists; other kinds pass unchanged.

namespace platform {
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

// The record ciphers of TLS 1.2 and 1.3 suites.
bool keepCipher(std::string_view name) {
    return listed(name, {"AES-128-GCM", "AES-256-GCM", "ChaCha20-Poly1305", "AES-128-CBC", "AES-256-CBC",
                         "AES-128-CCM", "AES-256-CCM", "AES-128-CBC-HMAC-SHA1", "AES-256-CBC-HMAC-SHA1",
                         "AES-128-CBC-HMAC-SHA256", "AES-256-CBC-HMAC-SHA256"});
}

// Handshake hashes, certificate signature hashes and the MD5+SHA1 pair.
bool keepDigest(std::string_view name) {
    return listed(name, {"SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224", "SHA2-512/256",
                         "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512", "MD5", "MD5-SHA1"});
}

// Key types of key exchange and of certificates, and the MAC key of CBC suites.
bool keepKeyType(std::string_view name) {
    return listed(name, {"RSA", "RSA-PSS", "EC", "X25519", "X448", "ED25519", "ED448", "DH", "DHX", "HMAC"});
}

// Only the decoders of the public keys of those types as certificates carry
// them (DER, in a SubjectPublicKeyInfo), and the one that unwraps that
// structure. Setting up a key read walks every decoder offered.
bool keepDecoder(const OSSL_ALGORITHM& a) {
    std::string_view props = a.property_definition != nullptr ? a.property_definition : "";
    if (props.find("input=der") == std::string_view::npos) return false;
    if (props.find("structure=SubjectPublicKeyInfo") == std::string_view::npos) return false;
    std::string_view name = firstName(a.algorithm_names);
    return keepKeyType(name) || name == "DER";
}

bool keep(int operation, const OSSL_ALGORITHM& a) {
    std::string_view name = firstName(a.algorithm_names);
    switch (operation) {
        case OSSL_OP_CIPHER: return keepCipher(name);
        case OSSL_OP_DIGEST: return keepDigest(name);
        case OSSL_OP_KEYMGMT: return keepKeyType(name);
        case OSSL_OP_DECODER: return keepDecoder(a);
        default: return true;
    }
}

OSSL_PROVIDER* defaultProvider = nullptr;
constexpr int kCut[] = {OSSL_OP_CIPHER, OSSL_OP_DIGEST, OSSL_OP_KEYMGMT, OSSL_OP_DECODER};
// One cut-down list per kind, made on first ask, ending with an empty entry.
std::array<std::vector<OSSL_ALGORITHM>, std::size(kCut)> cutLists;
std::array<std::once_flag, std::size(kCut)> cutOnce;

const OSSL_ALGORITHM* queryOperation(void*, int operation, int* noCache) {
    *noCache = 0;
    int dummy = 0;
    const OSSL_ALGORITHM* all = ::OSSL_PROVIDER_query_operation(defaultProvider, operation, &dummy);
    for (size_t i = 0; i < std::size(kCut); ++i) {
        if (kCut[i] != operation) continue;
        std::call_once(cutOnce[i], [&] {
            for (const OSSL_ALGORITHM* a = all; a != nullptr && a->algorithm_names != nullptr; ++a) {
                if (keep(operation, *a)) cutLists[i].push_back(*a);
            }
            cutLists[i].push_back(OSSL_ALGORITHM{nullptr, nullptr, nullptr, nullptr});
        });
        return cutLists[i].data();
    }
    return all;
}

int getCapabilities(void*, const char* capability, OSSL_CALLBACK* cb, void* arg) {
    return ::OSSL_PROVIDER_get_capabilities(defaultProvider, capability, cb, arg);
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

// The default provider's implementations are called with the default
// provider's own context, so that provider is this one's context.
int initCut(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** provctx) {
    *out = kDispatch;
    *provctx = ::OSSL_PROVIDER_get0_provider_ctx(defaultProvider);
    return 1;
}

}  // namespace

OSSL_LIB_CTX* tlsLibraryContext() {
    static OSSL_LIB_CTX* context = [] () -> OSSL_LIB_CTX* {
        defaultProvider = ::OSSL_PROVIDER_load(nullptr, "default");
        if (defaultProvider == nullptr) return nullptr;
        // The default random generator is built on AES, and its first use
        // would set up every cipher of the default provider once more. A
        // hash generator on SHA-256 is as sound and needs only digests. This
        // holds for random bytes asked for later only; when OpenSSL made any
        // before, the generator stays as it was, which is just slower.
        ::RAND_set_DRBG_type(nullptr, "HASH-DRBG", nullptr, nullptr, "SHA2-256");
        OSSL_LIB_CTX* lib = ::OSSL_LIB_CTX_new();
        if (lib == nullptr) return nullptr;
        if (::OSSL_PROVIDER_add_builtin(lib, "velmo-tls", initCut) != 1 ||
            ::OSSL_PROVIDER_load(lib, "velmo-tls") == nullptr) {
            ::OSSL_LIB_CTX_free(lib);
            return nullptr;
        }
        ::RAND_set_DRBG_type(lib, "HASH-DRBG", nullptr, nullptr, "SHA2-256");
        return lib;
    }();
    return context;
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

}  // namespace platform
