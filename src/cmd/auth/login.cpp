#include "cmd/auth/auth.h"
#include "cmd/registry.h"

namespace cmd::auth {

void addLoginCommand(cli::Command& group) {
    auto& c = group.add("login", "Fetch QR code for login",
                        "Fetches a QR code and saves it to temp file. Run \"auth status\" to check "
                        "login progress.");
    c.handler = notImplemented;
}

}  // namespace cmd::auth
