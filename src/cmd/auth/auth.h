#pragma once
// The auth group: one source per command, each adding itself under the group.

#include "cli/command.h"

namespace cmd::auth {

void addLoginCommand(cli::Command& group);
void addLogoutCommand(cli::Command& group);
void addSetSecretCommand(cli::Command& group);
void addStatusCommand(cli::Command& group);

}  // namespace cmd::auth
