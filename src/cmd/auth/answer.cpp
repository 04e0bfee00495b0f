#include "cmd/auth/answer.h"

#include <nlohmann/json.hpp>

#include "util/text.h"

namespace cmd::auth {
namespace {

using Json = nlohmann::ordered_json;

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Visits the members that fill the field `name`, in the answer's order: the
// exact name or the name in other letter case. A later member overwrites an
// earlier one, as it would in the gateway's own records.
template <typename Fn>
void forMember(const Json& object, std::string_view name, Fn&& fn) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) {
        if (key == name || sameNameIgnoringCase(key, name)) fn(value);
    }
}

void readText(const Json& object, std::string_view name, std::string& field) {
    forMember(object, name, [&](const Json& v) {
        if (v.is_string()) field = v.get<std::string>();
    });
}

void readInt(const Json& object, std::string_view name, std::int64_t& field) {
    forMember(object, name, [&](const Json& v) {
        // Whole numbers within the signed 64-bit range only; a fraction, an
        // exponent or a larger number is of another type.
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) field = static_cast<std::int64_t>(u);
        } else if (v.is_number_integer()) {
            field = v.get<std::int64_t>();
        }
    });
}

// The answer's data object, or null when there is none of the right type.
Json dataOf(std::string_view body) {
    // Text members may carry bytes that are not UTF-8; they read as U+FFFD
    // rather than spoiling the whole answer.
    Json doc = Json::parse(velmo::text::toValidUTF8(body), nullptr, /*allow_exceptions=*/false);
    Json data;
    forMember(doc, "data", [&](const Json& v) {
        if (v.is_object()) data = v;
    });
    return data;
}

}  // namespace

QRCodeAnswer readQRCodeAnswer(std::string_view body) {
    Json data = dataOf(body);
    QRCodeAnswer a;
    readText(data, "qrcode", a.QRCode);
    readText(data, "qrcode_img", a.QRCodeImg);
    return a;
}

CheckAnswer readCheckAnswer(std::string_view body) {
    Json data = dataOf(body);
    CheckAnswer a;
    readInt(data, "status", a.Status);
    readText(data, "nick_name", a.NickName);
    readText(data, "pic", a.Pic);
    readText(data, "secret", a.Secret);
    return a;
}

}  // namespace cmd::auth
