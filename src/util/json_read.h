#pragma once
// Reading JSON the way the program's state files and the gateway's answers
// are read: any JSON object is accepted, a member is matched to a field by
// its exact name or else without regard to ASCII case (when several match,
// each is decoded in turn, so the last usable one wins), unknown members are
// ignored, null leaves a field as it was, and a member of the wrong type
// fails the whole decoding. Nesting deeper than 10000 levels is refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace velmo::json {

struct Member;

struct Value {
    enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;     // Int
    std::uint64_t unsignedInt = 0;  // Uint: a non-negative integer
    double number = 0;            // Float
    std::string text;             // String; for numbers, their text as written
    std::vector<Value> items;     // Array
    // Object, in order, duplicates kept. A named struct rather than a pair:
    // a pair of an incomplete Value is not allowed by every standard library.
    std::vector<Member> members;

    bool isNull() const { return kind == Kind::Null; }
    bool isObject() const { return kind == Kind::Object; }
};

struct Member {
    std::string name;
    Value value;
};

// Parses one JSON text (surrounding white space allowed). Bytes that are not
// valid UTF-8 inside strings read as U+FFFD. Errors read "json: …".
velmo::Result<Value> parse(std::string_view text);

// "object", "array", "string", "number", "bool" or "null".
const char* kindName(const Value& v);

// The member a field of this name takes its value from: the last member
// whose name equals the field's, ignoring ASCII case. Null when there is none
// or the value is not an object.
const Value* member(const Value& object, std::string_view name);

// Field decoding, over every member that matches. A missing or null member
// leaves `out` as it is; a member of another type leaves it too and fails
// with "json: cannot decode <kind> into field <name> of type <type>".
// `label` names the field in messages when given (e.g. "data.qrcode"),
// otherwise `name` does.
velmo::Result<void> getString(const Value& object, std::string_view name, std::string& out,
                              std::string_view label = {});
velmo::Result<void> getInt64(const Value& object, std::string_view name, std::int64_t& out,
                             std::string_view label = {});
velmo::Result<void> getBool(const Value& object, std::string_view name, bool& out,
                            std::string_view label = {});

// A record is decoded from an object or from null (which leaves every field
// as it is); anything else fails with "json: cannot decode <kind> into a
// record".
velmo::Result<void> expectRecord(const Value& v);

struct TextField {
    std::string_view name;
    std::string* out;
};

// Parses the text and decodes a record of text fields.
velmo::Result<void> decodeTextRecord(std::string_view text, const std::vector<TextField>& fields);

}  // namespace velmo::json
