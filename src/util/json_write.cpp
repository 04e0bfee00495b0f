/*
 * Turns strings, booleans, integers and integer lists into JSON text. Both object writers walk the
 * members in the given order, sending names through quote() and values through appendValue(), and
 * differ only in white space. Names and string values alike end up in escape(), so a change there
 * reaches all output. Duplicate names are not looked for and are written as they come.
 */
#include "util/json_write.h"

#include "util/hex.h"
#include "util/utf8.h"

namespace velmo::json {
std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    utf8::forEach(s, [&](utf8::Rune r, std::string_view bytes) {
        if (!r.valid) {
            out += "\\ufffd";
            return;
        }
        switch (r.cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': case '>': case '&': case 0x2028: case 0x2029:
                out += "\\u";
                hex::append(out, r.cp, 4);
                break;
            default:
                if (r.cp < 0x20) {
                    out += "\\u";
                    hex::append(out, r.cp, 4);
                } else {
                    out.append(bytes);
                }
        }
    });
    return out;
}

std::string quote(std::string_view text) {
    std::string out(1, '"');
    out += escape(text);
    out += '"';
    return out;
}

namespace {

void appendValue(std::string& out, const Field& v, const char* listSeparator) {
    if (auto* s = std::get_if<std::string>(&v)) {
        out += quote(*s);
    } else if (auto* b = std::get_if<bool>(&v)) {
        out += *b ? "true" : "false";
    } else if (auto* n = std::get_if<std::int64_t>(&v)) {
        out += std::to_string(*n);
    } else {
        // The three other alternatives are ruled out by now, so this get finds the list; an empty
        // one gives [].
        const auto& list = std::get<std::vector<std::int64_t>>(v);
        out += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out += listSeparator;
            out += std::to_string(list[i]);
        }
        out += ']';
    }
}

}  // namespace

std::string indentedObject(const Members& members) {
    // Without this case an empty object would come out with a line feed between its braces.
    if (members.empty()) return "{}";
    std::string out = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        out += "  ";
        out += quote(members[i].first);
        out += ": ";
        appendValue(out, members[i].second, ", ");
        // JSON allows no comma after the last member.
        if (i + 1 < members.size()) out += ",";
        out += "\n";
    }
    out += "}";
    return out;
}

std::string lineObject(const Members& members, Spacing spacing) {
    const char* separator = spacing == Spacing::Spaced ? ", " : ",";
    const char* colon = spacing == Spacing::Spaced ? ": " : ":";
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += separator;
        out += quote(members[i].first);
        out += colon;
        appendValue(out, members[i].second, separator);
    }
    out += '}';
    return out;
}

}  // namespace velmo::json
