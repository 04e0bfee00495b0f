#include "util/json_write.h"

#include "util/hex.h"
#include "util/utf8.h"

namespace velmo::json {
std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '<': case '>': case '&':
                    out += "\\u";
                    hex::append(out, c, 4);
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u";
                        hex::append(out, c, 4);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        utf8::Rune r = utf8::decodeAt(s, i);
        size_t n = r.valid ? r.len : 0;
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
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
    if (members.empty()) return "{}";
    std::string out = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        out += "  ";
        out += quote(members[i].first);
        out += ": ";
        appendValue(out, members[i].second, ", ");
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
