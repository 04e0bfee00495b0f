// MD5 from the system's cryptography provider.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/crypto.h"

namespace platform {

std::string md5Hex(std::string_view data) {
    unsigned char digest[16] = {};
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes at most 4 GiB per call.
    size_t off = 0;
    while (ok && off < data.size()) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - off, 0x40000000u));
        ok = BCRYPT_SUCCESS(::BCryptHashData(
            hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + off)), chunk, 0));
        off += chunk;
    }
    if (ok) ok = BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    if (alg != nullptr) ::BCryptCloseAlgorithmProvider(alg, 0);
    // The MD5 provider is part of every supported Windows; without it no
    // digest can be made at all.
    if (!ok) {
        std::fputs("MD5 is not available from the system\n", stderr);
        std::abort();
    }
    return hexLower(digest, sizeof digest);
}

}  // namespace platform
