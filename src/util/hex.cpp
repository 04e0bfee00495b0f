/*
 * Writes numbers and bytes as hexadecimal digits, and recognises and decodes percent escapes.
 */
#include "util/hex.h"

#include "util/ascii.h"

namespace velmo::hex {

void append(std::string& out, std::uint64_t v, int digits, bool upper) {
    const char* table = upper ? kUpperDigits : kLowerDigits;
    // For 0x2F and two digits, the shifts are 4 and 0, giving "2f".
    for (int k = digits - 1; k >= 0; --k) out += table[(v >> (4 * k)) & 0xF];
}

std::string encode(const unsigned char* bytes, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) append(out, bytes[i], 2);
    return out;
}

bool isPercentEscape(std::string_view s, std::size_t i) {
    // The length test comes first, so a cut-off "%4" is refused without reading past the end.
    return i + 2 < s.size() && s[i] == '%' && ascii::isHexDigit(s[i + 1]) && ascii::isHexDigit(s[i + 2]);
}

char percentEscapeValue(std::string_view s, std::size_t i) {
    return static_cast<char>(ascii::hexValue(s[i + 1]) * 16 + ascii::hexValue(s[i + 2]));
}

}  // namespace velmo::hex
