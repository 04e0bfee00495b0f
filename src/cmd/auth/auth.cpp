#include "cmd/auth/auth.h"

#include "cmd/registry.h"

namespace cmd {

void addAuthCommands(cli::Command& root) {
    auto& group = root.add("auth", "Authentication commands");
    auth::addLoginCommand(group);
    auth::addLogoutCommand(group);
    auth::addSetSecretCommand(group);
    auth::addStatusCommand(group);
}

}  // namespace cmd
