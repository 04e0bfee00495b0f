#pragma once
// Each module adds its commands under the root or its group.

#include "cli/command.h"

namespace cmd {

void addVersionCommand(cli::Command& root);
void addUpdateCommand(cli::Command& root);
void addAuthCommands(cli::Command& root);
void addMusicCommands(cli::Command& root);
void addInstallCommand(cli::Command& root);

// The start-up update check; prints only on standard error.
void startUpdateHint(std::ostream& err);

// The handler of a command whose work is not built yet.
int notImplemented(const cli::Invocation& inv);

}  // namespace cmd
