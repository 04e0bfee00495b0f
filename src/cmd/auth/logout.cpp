#include <ostream>

#include "state/store.h"
#include "cmd/auth/auth.h"
#include "util/json_write.h"

namespace cmd::auth {
namespace {

// An agent reads the outcome from standard output either way: the failure
// is a JSON line too, and the run still ends with status 0.
int runLogout(const cli::Invocation& inv) {
    if (auto err = state::Logout()) {
        inv.out << "{\"error\": \"" << velmo::json::escape(err->message()) << "\"}\n";
        return 0;
    }
    inv.out << "{\"status\": \"logged out\"}\n";
    return 0;
}

}  // namespace

void addLogoutCommand(cli::Command& group) {
    auto& c = group.add("logout", "Logout and clear credentials");
    c.handler = runLogout;
}

}  // namespace cmd::auth
