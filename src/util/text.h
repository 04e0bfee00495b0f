#pragma once
// Small text helpers for command arguments.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::text {

// Removes Unicode white space (tabs, line breaks, spaces of every width, the
// ideographic space, U+0085, U+00A0, ...) from both ends. Bytes that are not
// valid UTF-8 are never white space.
std::string_view trimSpace(std::string_view s);

// Splits at every occurrence of sep; "a,,b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view s, char sep);

// A double-quoted, escaped form of the text for messages: quote and
// backslash escaped, control and invisible characters as \n, \t, \x00,
// \u00a0 and the like, invalid UTF-8 bytes as \xNN.
std::string quote(std::string_view s);

}  // namespace velmo::text
