/*
 * Converts between UTF-8 bytes and code points with masks and shifts. Validity is judged in
 * decodeAt alone: forEach walks a text through it, and toValid builds on that walk to copy good
 * bytes and replace bad ones. Encoding in append picks the length from the code point's size and
 * checks nothing.
 */
#include "util/utf8.h"

namespace velmo::utf8 {

Rune decodeAt(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {c, 1, true};
    std::size_t n;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong forms, so starting at C2 spares two-byte results a later
    // check.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return {};
    }
    // Must precede the loop, as s[k] has no bounds check.
    if (i + n > s.size()) return {};
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is refused as overlong.
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return {};
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return {};
    return {cp, n, true};
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string toValid(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    forEach(s, [&](Rune r, std::string_view bytes) {
        if (r.valid) {
            out.append(bytes);
        } else {
            out += kReplacement;
        }
    });
    return out;
}

}  // namespace velmo::utf8
