/*
 * Builds the auth group under the root and supplies its commands' JSON line writer; only login and
 * status receive the context, to bind the root's options.
 */
#include "cmd/auth/auth.h"

#include "cmd/registry.h"

namespace cmd {

void addAuthCommands(cli::Command& root, const Context& context) {
    auto& group = root.add("auth", "Authentication commands");
    auth::addLoginCommand(group, context);
    auth::addLogoutCommand(group);
    auth::addSetSecretCommand(group);
    auth::addStatusCommand(group, context);
}

namespace auth {

std::string line(const velmo::json::Members& members) {
    return velmo::json::lineObject(members, velmo::json::Spacing::Spaced) + "\n";
}

}  // namespace auth
}  // namespace cmd
