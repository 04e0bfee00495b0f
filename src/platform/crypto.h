#pragma once
// MD5, used for the gateway signature and the device identifiers.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The MD5 digest of the bytes, as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view data);

}  // namespace platform
