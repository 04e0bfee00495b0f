#pragma once
// Small text helpers: trimming, control-character removal, one-line
// messages, ASCII case, error texts inside messages, replacing and splitting.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::text {

// Removes Unicode white space (tabs, line breaks, spaces of every width, the
// ideographic space, U+0085, U+00A0, ...) from both ends. Bytes that are not
// valid UTF-8 are never white space.
std::string_view trimSpace(std::string_view s);

// The text without control characters (C0 but line feed and tab, DEL, C1),
// so that output of another program cannot drive the terminal; bytes that
// are not valid UTF-8 become U+FFFD.
std::string stripControls(std::string_view s);

// Another program's message as one line of at most maxBytes: control
// characters removed (as stripControls), each line trimmed, empty lines left
// out, the rest joined with "; ". A longer text is cut at a character
// boundary and ends with "…" (within maxBytes, which must be at least 3).
std::string singleLine(std::string_view s, std::size_t maxBytes);

// The text with the ASCII letters A-Z in lower case; other bytes unchanged.
std::string toLowerASCII(std::string s);

// A system's error text as it stands inside a message: its first letter in
// lower case ("No such file or directory" gives "no such file or
// directory"), unless the first word is an initialism ("RPC version wrong"
// stays as it is).
std::string lowerFirstLetter(std::string s);

// Whether the texts are equal once their ASCII letters are in one case, as
// header names and JSON member names are compared.
bool equalFoldASCII(std::string_view a, std::string_view b);

// The text with every occurrence of `from` replaced by `to`, read left to
// right; the replacements are not searched again. An empty `from` changes
// nothing.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Splits at every occurrence of sep; "a,,b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view s, char sep);

}  // namespace velmo::text
