#pragma once
// Generated help and usage texts.

#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// The head (Long, else Short) and, for a runnable command or a group, the
// usage text.
std::string helpText(Command& cmd);

// "Usage:", the command list, the option tables and the closing hint.
std::string usageText(Command& cmd);

// The usage line: the parent's path, Use, and " [flags]" when the command
// has a visible option.
std::string useLine(Command& cmd);

// One line per visible option, help texts aligned in one column, defaults
// that differ from the kind's empty value appended.
std::string flagTable(const std::vector<Flag*>& flags);

}  // namespace cli
