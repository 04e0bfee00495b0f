#pragma once
// The commands under the root: each module adds its command or group.

#include "cli/command.h"
#include "cmd/context.h"

namespace cmd {

void addVersionCommand(cli::Command& root);
void addUpdateCommand(cli::Command& root);
void addAuthCommands(cli::Command& root, const Context& context);
void addMusicCommands(cli::Command& root, const Context& context);
void addInstallCommand(cli::Command& root);

}  // namespace cmd
