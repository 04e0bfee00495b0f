#pragma once
// Reading decimal integers from command arguments, with messages that repeat
// the text and say what is wrong with it.

#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace velmo {

// An optional + or -, then decimal digits only, within the signed 64-bit
// range. Errors read `parsing "x": invalid syntax` or
// `parsing "99999999999999999999": value out of range`.
Result<std::int64_t> parseInt64(std::string_view s);

}  // namespace velmo
