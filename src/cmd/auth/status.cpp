#include <ostream>
#include <string>

#include "state/store.h"
#include "cmd/auth/answer.h"
#include "cmd/auth/auth.h"
#include "cmd/gateway.h"

namespace cmd::auth {
namespace {

// States of a QR code as the gateway reports them.
constexpr std::int64_t kWaiting = 1;
constexpr std::int64_t kScanned = 3;
constexpr std::int64_t kConfirmed = 4;

// One look at the state: a login file means logged in without asking the
// gateway; otherwise at most one question about the pending code.
Outcome runStatus(const cli::Invocation& inv, const RootOptions& root) {
    if (state::isLoggedIn()) {
        auto record = state::GetAuth();
        if (!record) {
            inv.out << line({{"logged_in", true}});
        } else {
            inv.out << line({{"logged_in", true}, {"nickname", record->Nickname}, {"login_time", record->LoginTime}});
        }
        return 0;
    }

    auto code = state::GetQRCode();
    if (!code) {
        inv.out << line({{"logged_in", false}});
        return 0;
    }

    auto client = loginClient(root);
    auto answer = client ? client->CheckQRCode(*code) : client.error();
    if (!answer) return answer.error();
    CheckAnswer check = readCheckAnswer(*answer);
    switch (check.Status) {
        case kWaiting:
            inv.out << line({{"logged_in", false}, {"status", "waiting"}, {"qrcode", *code}});
            return 0;
        case kScanned:
            inv.out << line({{"logged_in", false}, {"status", "scanned"}, {"nickname", check.NickName}, {"qrcode", *code}});
            return 0;
        case kConfirmed:
            // A login without its secret could send no music request: the
            // pending code stays, so the next look asks again.
            if (check.Secret.empty()) {
                return velmo::Error("the gateway confirmed the login but sent no secret: nothing was saved, "
                                    "and the QR code is still pending");
            }
            VELMO_TRY(state::SaveAuth(check.Secret, check.NickName));
            inv.out << line({{"logged_in", true}, {"status", "success"}, {"nickname", check.NickName}});
            return 0;
        default:
            // Expired or refused: the pending code is of no further use.
            state::clearPendingLogin();
            inv.out << line({{"logged_in", false}, {"status", "failed"}, {"message", "QR code expired"}});
            return 0;
    }
}

}  // namespace

void addStatusCommand(cli::Command& group, const Context& context) {
    auto& c = group.add("status", "Check login status",
                        "Check login status:\n"
                        "  - If already logged in, output logged_in=true\n"
                        "  - If not logged in but qrcode exists, check qrcode and complete login "
                        "if scanned");
    c.handler = context.bind(runStatus);
}

}  // namespace cmd::auth
