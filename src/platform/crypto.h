#pragma once
// MD5, used for the gateway signature and the device identifiers.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// The MD5 digest of the bytes, as 32 lower-case hexadecimal digits, or an
// error when the system offers no MD5 (Windows takes it from the system's
// cryptography provider; POSIX builds never fail).
velmo::Result<std::string> md5Hex(std::string_view data);

}  // namespace platform
