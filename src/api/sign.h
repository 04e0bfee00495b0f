#pragma once
// The request signature the gateway checks.

#include <map>
#include <string>
#include <string_view>

#include "util/result.h"

namespace api {

// Query parameters by name, walked in ascending byte order.
using ParamMap = std::map<std::string, std::string>;

// MD5, in lower-case hex, of salt + key=value pairs in byte order of the keys
// + body text + salt, with keys and values raw. Uses the build's salt.
// Fails only where the system offers no MD5.
velmo::Result<std::string> sign(const ParamMap& params, std::string_view body);
velmo::Result<std::string> signWithSalt(const ParamMap& params, std::string_view body, std::string_view salt);

}  // namespace api
