// MD5 from the system's cryptography provider, loaded from the system folder
// at the first signature so that runs that sign nothing never map it.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/crypto.h"
#include "platform/dll_win.h"
#include "util/hex.h"

namespace platform {
namespace {

struct BCrypt {
    decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
    decltype(&::BCryptCreateHash) CreateHash = nullptr;
    decltype(&::BCryptHashData) HashData = nullptr;
    decltype(&::BCryptFinishHash) FinishHash = nullptr;
    decltype(&::BCryptDestroyHash) DestroyHash = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) CloseAlgorithmProvider = nullptr;
    bool ok = false;
};

const BCrypt& bcrypt() {
    static const BCrypt api = [] {
        BCrypt a;
        HMODULE m = win::loadSystemLibrary(L"bcrypt.dll");
        a.ok = m != nullptr && win::bindProc(m, "BCryptOpenAlgorithmProvider", a.OpenAlgorithmProvider) &&
               win::bindProc(m, "BCryptCreateHash", a.CreateHash) && win::bindProc(m, "BCryptHashData", a.HashData) &&
               win::bindProc(m, "BCryptFinishHash", a.FinishHash) && win::bindProc(m, "BCryptDestroyHash", a.DestroyHash) &&
               win::bindProc(m, "BCryptCloseAlgorithmProvider", a.CloseAlgorithmProvider);
        return a;
    }();
    return api;
}

}  // namespace

velmo::Result<std::string> md5Hex(std::string_view data) {
    unsigned char digest[16] = {};
    const BCrypt& api = bcrypt();
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = api.ok && BCRYPT_SUCCESS(api.OpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(api.CreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes at most 4 GiB per call.
    size_t off = 0;
    while (ok && off < data.size()) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - off, 0x40000000u));
        ok = BCRYPT_SUCCESS(
            api.HashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + off)), chunk, 0));
        off += chunk;
    }
    if (ok) ok = BCRYPT_SUCCESS(api.FinishHash(hash, digest, sizeof digest, 0));
    if (hash != nullptr) api.DestroyHash(hash);
    if (alg != nullptr) api.CloseAlgorithmProvider(alg, 0);
    // The MD5 provider is part of every supported Windows; the callers say
    // what could not be done without it.
    if (!ok) return velmo::Error("MD5 is not available from the system");
    return velmo::hex::encode(digest, sizeof digest);
}

}  // namespace platform
