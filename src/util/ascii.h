#pragma once
// One ASCII character at a time, the same in every locale: decimal and
// hexadecimal digits, letters and lower case. For char and wchar_t alike.

namespace velmo::ascii {

template <typename Char> constexpr bool isDigit(Char c) { return c >= '0' && c <= '9'; }
template <typename Char> constexpr bool isUpper(Char c) { return c >= 'A' && c <= 'Z'; }
template <typename Char> constexpr bool isLetter(Char c) { return isUpper(c) || (c >= 'a' && c <= 'z'); }
template <typename Char> constexpr bool isLetterOrDigit(Char c) { return isLetter(c) || isDigit(c); }

// The value of a hexadecimal digit of either case, or -1 for any other
// character.
template <typename Char>
constexpr int hexValue(Char c) {
    if (isDigit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <typename Char> constexpr bool isHexDigit(Char c) { return hexValue(c) >= 0; }

// A-Z as a-z; every other character unchanged.
template <typename Char> constexpr Char toLower(Char c) { return isUpper(c) ? static_cast<Char>(c - 'A' + 'a') : c; }

}  // namespace velmo::ascii
