/*
 * Joins salt, parameters and body into one text and hashes it; sign supplies the build's salt,
 * signWithSalt takes any.
 */
#include "api/sign.h"

#include "build_config.h"
#include "platform/crypto.h"

namespace api {

velmo::Result<std::string> signWithSalt(const ParamMap& params, std::string_view body, std::string_view salt) {
    std::string text(salt);
    for (const auto& [key, value] : params) {  // std::map: byte order of the keys
        // No separator follows a pair: a=1 and b=2 add a=1b=2.
        text += key;
        text += '=';
        text += value;
    }
    text += body;
    text += salt;
    return platform::md5Hex(text);
}

velmo::Result<std::string> sign(const ParamMap& params, std::string_view body) {
    return signWithSalt(params, body, build_config::kSigningSalt);
}

}  // namespace api
