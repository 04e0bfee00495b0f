#pragma once
// The fields the login commands read from the gateway's answers. Reading is
// lenient: an answer that is not JSON leaves every field empty, and a member
// that is missing or of another JSON type leaves only its own field empty.

#include <cstdint>
#include <string>
#include <string_view>

namespace cmd::auth {

struct QRCodeAnswer {
    std::string QRCode;     // data.qrcode
    std::string QRCodeImg;  // data.qrcode_img
};

struct CheckAnswer {
    std::int64_t Status = 0;  // data.status: 1 waiting, 3 scanned, 4 confirmed
    std::string NickName;     // data.nick_name
    std::string Secret;       // data.secret
};

QRCodeAnswer readQRCodeAnswer(std::string_view body);
CheckAnswer readCheckAnswer(std::string_view body);

}  // namespace cmd::auth
