#pragma once
// Writing JSON exactly as the program's peers and state files expect it:
// <, > and & as \u003c, \u003e and \u0026, U+2028 and U+2029 escaped,
// each byte that is not valid UTF-8 as \ufffd.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::json {

// The content of a JSON string, without the surrounding quotes.
std::string escape(std::string_view text);
// A JSON string with its quotes.
std::string quote(std::string_view text);

using Field = std::variant<std::string, bool, std::int64_t, std::vector<std::int64_t>>;
using Members = std::vector<std::pair<std::string, Field>>;

// An object with an empty line prefix and a two-space indent, members in the
// given order, line feeds only, no line feed after the closing brace:
// {\n  "mid": "…",\n  "dfid": "…"\n}
std::string indentedObject(const Members& members);

enum class Spacing {
    Compact,  // {"a":1,"b":[1,2]}: the gateway's request body
    Spaced,   // {"a": 1, "b": [1, 2]}: the lines the auth commands print
};

// An object on one line, members in the given order, no line feed.
std::string lineObject(const Members& members, Spacing spacing);

}  // namespace velmo::json
