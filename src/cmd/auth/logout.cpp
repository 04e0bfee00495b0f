#include <ostream>

#include "state/store.h"
#include "cmd/auth/auth.h"

namespace cmd::auth {
namespace {

// An agent reads the outcome from standard output either way: the failure
// is a JSON line too, and the run still ends with status 0, so no error is
// handed back.
Outcome runLogout(const cli::Invocation& inv) {
    if (auto loggedOut = state::Logout(); !loggedOut) {
        inv.out << line({{"error", loggedOut.error().message()}});
        return 0;
    }
    inv.out << line({{"status", "logged out"}});
    return 0;
}

}  // namespace

void addLogoutCommand(cli::Command& group) {
    auto& c = group.add("logout", "Logout and clear credentials");
    c.handler = reporting(runLogout);
}

}  // namespace cmd::auth
