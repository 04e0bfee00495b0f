#pragma once
// Hexadecimal digits for escapes, percent-encoding and digests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::hex {

inline constexpr char kLowerDigits[] = "0123456789abcdef";
inline constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Appends the lowest `digits` hexadecimal digits of v, the most significant
// first, in lower or upper case.
void append(std::string& out, std::uint64_t v, int digits, bool upper = false);

// Bytes as lower-case hexadecimal digits, the high half of each byte first.
std::string encode(const unsigned char* bytes, std::size_t count);

// Whether s[i] starts a well-formed %XX escape: "%" and two hexadecimal
// digits of either case.
bool isPercentEscape(std::string_view s, std::size_t i);

// The byte of the %XX escape at s[i]; isPercentEscape(s, i) must hold.
char percentEscapeValue(std::string_view s, std::size_t i);

}  // namespace velmo::hex
