#include <ostream>
#include <string>

#include "state/qr_image.h"
#include "state/store.h"
#include "cmd/auth/answer.h"
#include "cmd/auth/auth.h"
#include "cmd/gateway.h"
#include "util/base64.h"

namespace cmd::auth {
namespace {

// The image text of qrcode_img: the Base64 part of a data URL, or the whole.
std::string imageText(const std::string& img) {
    auto comma = img.find(',');
    return comma == std::string::npos ? img : img.substr(comma + 1);
}

Outcome runLogin(const cli::Invocation& inv, const RootOptions& root) {
    auto client = loginClient(root);
    auto answer = client ? client->GetQRCode() : client.error();
    if (!answer) return answer.error();
    QRCodeAnswer qr = readQRCodeAnswer(*answer);
    std::string text = imageText(qr.QRCodeImg);

    // Without image data the name is still taken over (with an empty file),
    // so it never shows someone else's code. If no name can be taken over,
    // the login stops here.
    std::string bytes = text.empty() ? std::string() : velmo::base64::decodeLenient(text);
    auto path = state::writeQRImage(bytes);
    if (!path) return path.error().wrap("failed to write qrcode image");
    VELMO_TRY(state::SaveQRCode(qr.QRCode));
    inv.out << line({{"qrcode", qr.QRCode}, {"qrcode_img_path", *path}});
    return 0;
}

}  // namespace

void addLoginCommand(cli::Command& group, const Context& context) {
    auto& c = group.add("login", "Fetch QR code for login",
                        "Fetches a QR code and saves it to temp file. Run \"auth status\" to check "
                        "login progress.");
    c.handler = context.bind(runLogin);
}

}  // namespace cmd::auth
