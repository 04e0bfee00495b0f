// OpenSSL's MD5, linked statically so that commands which never sign a
// request do not pay for loading the shared crypto library at start.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "platform/crypto.h"
#include "util/hex.h"

namespace platform {

velmo::Result<std::string> md5Hex(std::string_view data) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return velmo::hex::encode(digest, sizeof digest);
}

}  // namespace platform
