#include "util/hex.h"

namespace velmo::hex {

void append(std::string& out, std::uint64_t v, int digits, bool upper) {
    const char* table = upper ? kUpperDigits : kLowerDigits;
    for (int k = digits - 1; k >= 0; --k) out += table[(v >> (4 * k)) & 0xF];
}

std::string encode(const unsigned char* bytes, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) append(out, bytes[i], 2);
    return out;
}

}  // namespace velmo::hex
