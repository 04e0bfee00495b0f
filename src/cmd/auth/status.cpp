#include "cmd/auth/auth.h"
#include "cmd/registry.h"

namespace cmd::auth {

void addStatusCommand(cli::Command& group) {
    auto& c = group.add("status", "Check login status",
                        "Check login status:\n"
                        "  - If already logged in, output logged_in=true\n"
                        "  - If not logged in but qrcode exists, check qrcode and complete login "
                        "if scanned");
    c.handler = notImplemented;
}

}  // namespace cmd::auth
