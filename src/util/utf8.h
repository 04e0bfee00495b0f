#pragma once
// Reading UTF-8 one character at a time, strictly: overlong forms, UTF-16
// surrogates and code points past U+10FFFF are not valid. And writing one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::utf8 {

// One decoded character: its code point and its length in bytes. A byte
// that does not start valid UTF-8 gives length 1 and valid false.
struct Rune {
    std::uint32_t cp = 0;
    std::size_t len = 1;
    bool valid = false;
};

Rune decodeAt(std::string_view s, std::size_t i);

// Appends the code point (at most U+10FFFF) in UTF-8.
void append(std::string& out, char32_t cp);

// U+FFFD, the replacement character, in UTF-8.
inline constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Calls visit(rune, bytes) for each character of s in order, with the bytes
// that encode it; a byte that does not start valid UTF-8 comes alone, with
// rune.valid false, and reading goes on at the next byte.
template <typename Visit>
void forEach(std::string_view s, Visit visit) {
    for (std::size_t i = 0; i < s.size();) {
        Rune r = decodeAt(s, i);
        visit(r, s.substr(i, r.len));
        i += r.len;
    }
}

// The text with each byte that is not valid UTF-8 replaced by U+FFFD.
std::string toValid(std::string_view s);

}  // namespace velmo::utf8
