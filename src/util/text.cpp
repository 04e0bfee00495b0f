/*
 * Trims, splits, cleans and compares UTF-8 text. trimSpace() and split() return views into the
 * caller's characters, which must outlive them, while the cleaning and replacing functions build
 * new strings. singleLine() chains several helpers: stripControls() first, then split() at line
 * feeds, then trimSpace() on each piece.
 */
#include "util/text.h"

#include <algorithm>
#include <cstdint>

#include "util/ascii.h"
#include "util/utf8.h"

namespace velmo::text {
namespace {

using utf8::Rune;
using utf8::decodeAt;

// The last character ending at s[end-1].
Rune decodeBefore(std::string_view s, std::size_t end) {
    // Needs end >= 1, or the subtraction wraps; trimSpace() calls this only while end > begin.
    std::size_t start = end - 1;
    std::size_t limit = end >= 4 ? end - 4 : 0;
    while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    Rune r = decodeAt(s, start);
    // The character must end exactly at end. For "a" followed by a stray 0x80 the search steps
    // back to "a", whose single byte stops short of end, so "a" is not returned in place of the
    // stray byte.
    if (r.valid && start + r.len == end) return r;
    return {};
}

bool isSpace(std::uint32_t cp) {
    switch (cp) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        Rune r = decodeAt(s, begin);
        if (!r.valid || !isSpace(r.cp)) break;
        begin += r.len;
    }
    while (end > begin) {
        Rune r = decodeBefore(s, end);
        if (!r.valid || !isSpace(r.cp)) break;
        end -= r.len;
    }
    return s.substr(begin, end - begin);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            // The rest is pushed even when empty, so there is at least one part: "" gives one
            // empty part and "a," gives "a" and "".
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string stripControls(std::string_view s) {
    std::string valid = utf8::toValid(s), out;
    out.reserve(valid.size());
    utf8::forEach(valid, [&](Rune r, std::string_view bytes) {
        // The test is on code points, not bytes: U+0100 is stored as C4 80, and its second byte
        // alone would look like a C1 control.
        if (r.cp == '\n' || r.cp == '\t' || !(r.cp < 0x20 || (r.cp >= 0x7F && r.cp <= 0x9F))) out.append(bytes);
    });
    return out;
}

std::string singleLine(std::string_view s, std::size_t maxBytes) {
    std::string clean = stripControls(s);
    std::string out;
    for (std::string_view line : split(clean, '\n')) {
        line = trimSpace(line);
        if (line.empty()) continue;
        if (!out.empty()) out += "; ";
        out.append(line);
    }
    std::replace(out.begin(), out.end(), '\t', ' ');
    if (out.size() <= maxBytes) return out;
    const std::string_view kEllipsis = "\u2026";
    // A maxBytes below 3 would wrap here. With maxBytes 10 the cut is at 7; if that byte continues
    // a two-byte character, the cut moves to 6 and the result has 9 bytes.
    std::size_t cut = maxBytes - kEllipsis.size();
    // stripControls left valid UTF-8: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    return out.append(kEllipsis);
}

std::string toLowerASCII(std::string s) {
    for (char& c : s) c = ascii::toLower(c);
    return s;
}

std::string lowerFirstLetter(std::string s) {
    bool initialism = s.size() > 1 && ascii::isUpper(s[1]);
    if (!s.empty() && !initialism) s[0] = ascii::toLower(s[0]);
    return s;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position without moving start on, so the loop below would
    // not end.
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    // The search goes on behind each match, so replacing "aa" by "b" in "aaa" gives "ba".
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out.append(to);
    }
    out.append(text, start);
    return out;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
    // Passing both ends makes texts of different length unequal instead of reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii::toLower(x) == ascii::toLower(y); });
}

}  // namespace velmo::text
