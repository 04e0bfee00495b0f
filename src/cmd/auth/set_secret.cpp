/*
 * Stores a secret given as an argument through the same SaveAuth call that a confirmed QR login
 * uses, without asking the gateway about it.
 */
#include <ostream>
#include <string>

#include "state/store.h"
#include "cmd/auth/auth.h"
#include "util/text.h"

namespace cmd::auth {
namespace {

Outcome runSetSecret(const cli::Invocation& inv) {
    std::string secret(velmo::text::trimSpace(inv.args.at(0)));
    if (secret.empty()) return velmo::Error("secret cannot be empty");
    // No nickname is known here, so an empty one is saved.
    VELMO_TRY(state::SaveAuth(secret, ""));
    inv.out << line({{"status", "ok"}, {"message", "secret saved"}});
    return 0;
}

}  // namespace

void addSetSecretCommand(cli::Command& group) {
    auto& c = group.add(
        "set-secret <secret>", "Set secret directly (alternative to QR-code login)",
        "Set the user secret directly, bypassing the QR-code login flow.\n\n"
        "This is useful when the user already has a valid secret obtained elsewhere.\n"
        "The secret is stored in the same way as QR-code login, so all music\n"
        "commands work the same way afterwards.");
    // The handler reads args.at(0) and relies on this count.
    c.exactArgs = 1;
    c.handler = reporting(runSetSecret);
}

}  // namespace cmd::auth
