#pragma once
// The auth group: one source per command, each adding itself under the group.

#include <string>

#include "cli/command.h"
#include "cmd/context.h"
#include "util/json_write.h"

namespace cmd::auth {

void addLoginCommand(cli::Command& group, const Context& context);
void addLogoutCommand(cli::Command& group);
void addSetSecretCommand(cli::Command& group);
void addStatusCommand(cli::Command& group, const Context& context);

// One line of an auth command's output: a JSON object with ", " and ": "
// between its parts, and a line feed.
std::string line(const velmo::json::Members& members);

}  // namespace cmd::auth
