#include "cmd/auth/auth.h"
#include "cmd/registry.h"

namespace cmd::auth {

void addLogoutCommand(cli::Command& group) {
    auto& c = group.add("logout", "Logout and clear credentials");
    c.handler = notImplemented;
}

}  // namespace cmd::auth
