#include <ostream>
#include <string>

#include "state/store.h"
#include "cmd/auth/answer.h"
#include "cmd/auth/auth.h"
#include "cmd/gateway.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "util/base64.h"

namespace cmd::auth {
namespace {

// The image text of qrcode_img: the Base64 part of a data URL, or the whole.
std::string imageText(const std::string& img) {
    auto comma = img.find(',');
    return comma == std::string::npos ? img : img.substr(comma + 1);
}

int runLogin(const cli::Invocation& inv, const RootOptions& root) {
    auto client = loginClient(root);
    auto answer = client ? client->GetQRCode() : client.error();
    if (!answer) {
        inv.err << answer.error().message() << "\n";
        return 1;
    }
    QRCodeAnswer qr = readQRCodeAnswer(*answer);
    std::string text = imageText(qr.QRCodeImg);
    std::string path = platform::joinPath({platform::tempDir(), "velmo-qrcode.png"});

    // The temp folder is usually shared by every user of the machine, so the
    // image is written as a new file of our own and renamed over the name:
    // a link planted there is replaced, never followed, and the path printed
    // below always names our file. Without image data the name is still
    // taken over (with an empty file), so it never shows someone else's
    // code. When the name cannot be taken over (in a sticky folder it may
    // belong to another user), a name of this user's own is used instead;
    // if that fails too, the login stops here.
    std::string bytes = text.empty() ? std::string() : velmo::base64::decodeLenient(text);
    velmo::Status written = platform::writeFileAtomic(path, bytes, 0644);
    if (written) {
        if (auto uid = platform::sharedTempUserID()) {
            path = platform::joinPath({platform::tempDir(), "velmo-qrcode-" + *uid + ".png"});
            written = platform::writeFileAtomic(path, bytes, 0644);
        }
    }
    if (written) {
        inv.err << written->wrap("failed to write qrcode image").message() << "\n";
        return 1;
    }

    if (auto err = state::SaveQRCode(qr.QRCode)) {
        inv.err << err->message() << "\n";
        return 1;
    }
    inv.out << line({{"qrcode", qr.QRCode}, {"qrcode_img_path", path}});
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
