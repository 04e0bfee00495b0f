#include "util/json_read.h"

#include "util/ascii.h"
#include "util/text.h"
#include "util/utf8.h"

#include <nlohmann/json.hpp>

namespace velmo::json {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxDepth = 10000;

// Builds a Value tree that keeps members in order with their duplicates, so
// that "the last matching member wins" can be decided at lookup.
class TreeBuilder {
public:
    Value root;
    std::string error;

    bool null() { return put(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.kind = Value::Kind::Bool;
        v.boolean = b;
        return put(std::move(v));
    }
    bool number_integer(json::number_integer_t n) {
        Value v;
        v.kind = Value::Kind::Int;
        v.integer = n;
        v.text = std::to_string(n);
        return put(std::move(v));
    }
    bool number_unsigned(json::number_unsigned_t n) {
        Value v;
        v.kind = Value::Kind::Uint;
        v.unsignedInt = n;
        v.text = std::to_string(n);
        return put(std::move(v));
    }
    bool number_float(json::number_float_t n, const json::string_t& s) {
        Value v;
        v.kind = Value::Kind::Float;
        v.number = n;
        v.text = s;
        return put(std::move(v));
    }
    bool string(json::string_t& s) {
        Value v;
        v.kind = Value::Kind::String;
        v.text = std::move(s);
        return put(std::move(v));
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        Value v;
        v.kind = Value::Kind::Object;
        return open(std::move(v));
    }
    bool key(json::string_t& k) {
        pendingKey_.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        Value v;
        v.kind = Value::Kind::Array;
        return open(std::move(v));
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        auto dash = what.find(" - ");
        std::string detail = dash == std::string::npos ? what : what.substr(dash + 3);
        error = "json: syntax error at byte " + std::to_string(position) + ": " + detail;
        return false;
    }

private:
    std::vector<Value> stack_;
    std::vector<std::string> pendingKey_;

    bool put(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.kind == Value::Kind::Object) {
            top.members.push_back(Member{std::move(pendingKey_.back()), std::move(v)});
            pendingKey_.pop_back();
        } else {
            top.items.push_back(std::move(v));
        }
        return true;
    }
    bool open(Value v) {
        // Deeper answers are refused rather than built: tearing down a tree
        // millions of levels deep would overflow the stack.
        if (stack_.size() >= kMaxDepth) {
            error = "json: exceeded max depth";
            return false;
        }
        stack_.push_back(std::move(v));
        return true;
    }
    bool close() {
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return put(std::move(v));
    }
};

// The code unit of a \uXXXX escape starting at s[i], or -1.
int escapeAt(std::string_view s, size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int v = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        int digit = ascii::hexValue(s[k]);
        if (digit < 0) return -1;
        v = v * 16 + digit;
    }
    return v;
}

// The text with each \uXXXX escape of a lone surrogate (one not in a
// high-low pair) written as \ufffd: such a string is still valid JSON and
// reads as U+FFFD, where the parser would reject the whole text.
std::string replaceLoneSurrogates(std::string s) {
    bool inString = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
        } else if (c == '\\') {
            int unit = escapeAt(s, i);
            if (unit < 0xD800 || unit > 0xDFFF) {
                ++i;  // the escaped character, or the first of uXXXX
                continue;
            }
            int next = unit <= 0xDBFF ? escapeAt(s, i + 6) : -1;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 11;  // a whole pair
            } else {
                s.replace(i, 6, "\\ufffd");
                i += 5;
            }
        }
    }
    return s;
}

velmo::Error typeError(const Value& v, std::string_view name, std::string_view label, const char* type) {
    std::string field(label.empty() ? name : label);
    return velmo::Error(std::string("json: cannot decode ") + kindName(v) + " into field " + field +
                        " of type " + type);
}

}  // namespace

velmo::Result<Value> parse(std::string_view text) {
    // A byte order mark is no JSON white space.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        return velmo::Error("json: invalid character 'ï' looking for beginning of value");
    }
    // Bytes that are not valid UTF-8 read as U+FFFD: the parser would
    // otherwise reject a whole answer for one bad byte in a string.
    std::string input = replaceLoneSurrogates(utf8::toValid(text));
    if (input.find_first_not_of(" \t\r\n") == std::string::npos) {
        return velmo::Error("json: unexpected end of input");
    }
    TreeBuilder builder;
    bool ok = json::sax_parse(input, &builder, json::input_format_t::json, true);
    if (!ok) {
        return velmo::Error(builder.error.empty() ? "json: invalid input" : builder.error);
    }
    return std::move(builder.root);
}

const char* kindName(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return "bool";
        case Value::Kind::Int:
        case Value::Kind::Uint:
        case Value::Kind::Float: return "number";
        case Value::Kind::String: return "string";
        case Value::Kind::Array: return "array";
        case Value::Kind::Object: return "object";
    }
    return "value";
}

const Value* member(const Value& object, std::string_view name) {
    if (!object.isObject()) return nullptr;
    const Value* found = nullptr;
    for (const auto& m : object.members) {
        if (text::equalFoldASCII(m.name, name)) found = &m.value;
    }
    return found;
}

namespace {

// Decodes every member that matches the field, in order, as the field's
// value: null leaves the field as it is, a member of another type leaves it
// too and fails the decoding (the first such failure is reported), and the
// last member of the right type wins.
template <typename Set>
velmo::Result<void> decodeField(const Value& object, std::string_view name, std::string_view label,
                                const char* type, Set set) {
    velmo::Result<void> first = velmo::ok();
    if (!object.isObject()) return first;
    for (const auto& m : object.members) {
        if (!text::equalFoldASCII(m.name, name) || m.value.isNull()) continue;
        if (!set(m.value) && first) first = typeError(m.value, name, label, type);
    }
    return first;
}

}  // namespace

velmo::Result<void> getString(const Value& object, std::string_view name, std::string& out, std::string_view label) {
    return decodeField(object, name, label, "string", [&](const Value& v) {
        if (v.kind != Value::Kind::String) return false;
        out = v.text;
        return true;
    });
}

velmo::Result<void> getInt64(const Value& object, std::string_view name, std::int64_t& out, std::string_view label) {
    return decodeField(object, name, label, "int64", [&](const Value& v) {
        if (v.kind == Value::Kind::Int) {
            out = v.integer;
            return true;
        }
        if (v.kind == Value::Kind::Uint && v.unsignedInt <= static_cast<std::uint64_t>(INT64_MAX)) {
            out = static_cast<std::int64_t>(v.unsignedInt);
            return true;
        }
        return false;
    });
}

velmo::Result<void> getBool(const Value& object, std::string_view name, bool& out, std::string_view label) {
    return decodeField(object, name, label, "bool", [&](const Value& v) {
        if (v.kind != Value::Kind::Bool) return false;
        out = v.boolean;
        return true;
    });
}

velmo::Result<void> expectRecord(const Value& v) {
    if (v.isNull() || v.isObject()) return velmo::ok();
    return velmo::Error(std::string("json: cannot decode ") + kindName(v) + " into a record");
}

velmo::Result<void> decodeTextRecord(std::string_view text, const std::vector<TextField>& fields) {
    auto parsed = parse(text);
    if (!parsed) return parsed.error();
    VELMO_TRY(expectRecord(*parsed));
    for (const auto& f : fields) {
        VELMO_TRY(getString(*parsed, f.name, *f.out));
    }
    return velmo::ok();
}

}  // namespace velmo::json
