#include "cmd/auth/answer.h"

#include "util/json_read.h"

namespace cmd::auth {
namespace {

namespace json = velmo::json;

// The answer's data object; a null value (reads as an empty object) when the
// answer is not JSON or has no data object.
json::Value dataOf(std::string_view body) {
    auto doc = json::parse(body);
    if (!doc) return {};
    const json::Value* data = json::member(*doc, "data");
    return data != nullptr && data->isObject() ? *data : json::Value{};
}

// Each field on its own: a member of another type leaves only that field
// empty, so the errors are dropped here.
void readText(const json::Value& data, std::string_view name, std::string& field) {
    (void)json::getString(data, name, field);
}

}  // namespace

QRCodeAnswer readQRCodeAnswer(std::string_view body) {
    json::Value data = dataOf(body);
    QRCodeAnswer a;
    readText(data, "qrcode", a.QRCode);
    readText(data, "qrcode_img", a.QRCodeImg);
    return a;
}

CheckAnswer readCheckAnswer(std::string_view body) {
    json::Value data = dataOf(body);
    CheckAnswer a;
    (void)json::getInt64(data, "status", a.Status);
    readText(data, "nick_name", a.NickName);
    readText(data, "secret", a.Secret);
    return a;
}

}  // namespace cmd::auth
