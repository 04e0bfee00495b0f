#pragma once
// Quoting of user-supplied words inside messages, so that control
// characters, quotes and broken UTF-8 can never garble a report.

#include <string>
#include <vector>

namespace velmo::text {

// Double-quoted, with backslash escapes for quotes, backslashes, control and
// other unprintable characters and for bytes that are not valid UTF-8.
std::string quote(const std::string& s);

// One character (a code point) in single quotes, escaped like quote().
std::string quoteChar(char32_t c);

// In backquotes when the text can stand there unchanged (no backquote, no
// control character other than tab, valid UTF-8); otherwise as quote().
std::string backquote(const std::string& s);

// The words as a bracketed list of backquote() forms separated by spaces,
// e.g. [`a` `b`].
std::string backquoteList(const std::vector<std::string>& words);

}  // namespace velmo::text
