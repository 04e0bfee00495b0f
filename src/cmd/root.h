#pragma once
// The root command, its global options and the start-up hook.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "cli/command.h"

namespace cmd {

inline constexpr const char* kVersion = build_config::kVersion;

// The whole command tree, registered once at program start.
std::unique_ptr<cli::Command> newRootCommand();

// The check against a start from the Windows Explorer: when the parent
// process is "explorer.exe", prints the notice, waits five seconds and
// returns true (the run then ends with status 1).
bool refuseExplorerStart(const std::optional<std::string>& parentName, std::ostream& err,
                         const std::function<void(int)>& sleepSeconds);

// Runs one command line and returns the exit status the run decided.
int Execute(const std::vector<std::string>& args);

}  // namespace cmd
