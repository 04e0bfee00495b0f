#pragma once
// Readers for option values. Their error messages name the rejected input
// and become the reason part of "invalid argument ... flag: <reason>".

#include <cstdint>
#include <string>

#include "util/result.h"

namespace cli {

// "1", "t", "T", "true", "TRUE", "True" are on; "0", "f", "F", "false",
// "FALSE", "False" are off; anything else is an error.
velmo::Result<bool> parseSwitchValue(const std::string& text);

// A signed 64-bit integer: optional sign, then decimal, or 0x / 0o / 0b
// prefixed, or octal with a leading 0; underscores may separate digits.
velmo::Result<std::int64_t> parseIntValue(const std::string& text);

}  // namespace cli
