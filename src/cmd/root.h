#pragma once
// The root command, its global options and the start-up hook.

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cmd {

inline constexpr const char* kVersion = "0.1.2";

// The whole command tree, registered once at program start.
std::unique_ptr<cli::Command> newRootCommand();

// Runs one command line and returns the exit status the run decided.
int Execute(const std::vector<std::string>& args);

}  // namespace cmd
