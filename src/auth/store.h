#pragma once
// The configuration folder and the paths of the login subsystem's state files.

#include <string>

namespace auth {

// <home>/.config/velmo-cli, made with all missing parents (the outcome is not
// reported here: later writes report it).
std::string getConfigDir();

// Computes the state-file paths once at program start, creating the
// configuration folder; runs before the command line is looked at.
void initStatePaths();

}  // namespace auth
