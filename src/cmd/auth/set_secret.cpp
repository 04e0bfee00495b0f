#include "cmd/auth/auth.h"
#include "cmd/registry.h"

namespace cmd::auth {

void addSetSecretCommand(cli::Command& group) {
    auto& c = group.add(
        "set-secret <secret>", "Set secret directly (alternative to QR-code login)",
        "Set the user secret directly, bypassing the QR-code login flow.\n\n"
        "This is useful when the user already has a valid secret obtained elsewhere.\n"
        "The secret is stored in the same way as QR-code login, so all music\n"
        "commands work the same way afterwards.");
    c.exactArgs = 1;
    c.handler = notImplemented;
}

}  // namespace cmd::auth
