#pragma once
// The run loop: one command line over a command tree.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// Runs one command line over the tree below root and returns the exit status:
// the handler's, 0 after help, 1 after a framework error (already printed).
int execute(Command& root, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

}  // namespace cli
