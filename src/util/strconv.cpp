#include "util/strconv.h"

#include <string>

#include "util/text.h"

namespace velmo {
namespace {

Error parseError(std::string_view s, const char* reason) {
    return Error("parsing " + text::quote(s) + ": " + reason);
}

}  // namespace

Result<std::int64_t> parseInt64(std::string_view s) {
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return parseError(s, "invalid syntax");
    // Digits are read left to right: a value that has already grown too large
    // is out of range even if a bad character follows.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
    std::uint64_t n = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return parseError(s, "invalid syntax");
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) {
            overflow = true;
            break;
        }
        n = n * 10 + d;
    }
    if (overflow || n > kLimit || (!negative && n == kLimit)) return parseError(s, "value out of range");
    if (negative) return n == kLimit ? INT64_MIN : -static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

}  // namespace velmo
