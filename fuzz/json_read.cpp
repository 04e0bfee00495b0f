// The JSON reader over any bytes: parsing, member lookup and the field
// decoders that the state files and the gateway's answers go through.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = velmo::json::parse(text);
    if (doc) {
        (void)velmo::json::kindName(*doc);
        (void)velmo::json::expectRecord(*doc);
        std::string s;
        std::int64_t i = 0;
        bool b = false;
        (void)velmo::json::getString(*doc, "secret", s);
        (void)velmo::json::getInt64(*doc, "errcode", i);
        (void)velmo::json::getBool(*doc, "ok", b);
        if (const auto* data = velmo::json::member(*doc, "data")) {
            (void)velmo::json::getInt64(*data, "status", i, "data.status");
            (void)velmo::json::getString(*data, "qrcode", s, "data.qrcode");
        }
    }
    std::string secret, nickname;
    (void)velmo::json::decodeTextRecord(text, {{"secret", &secret}, {"nickname", &nickname}});
    return 0;
}
