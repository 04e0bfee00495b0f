#pragma once
// Finding programs on the executable search path without ever taking one
// from the current folder: only absolute PATH entries count. An empty entry
// or "." would otherwise make a program planted in whatever folder the run
// starts from (an untrusted checkout, say) run in place of the real one.
// Used by the POSIX halves of the platform layer only.

#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

// PATH with its empty and relative entries left out, in order; the
// system's default when PATH is not set.
std::string safeSearchPath();

// The absolute path of the program: a name with a slash is taken as given,
// any other is looked up in the absolute entries of PATH (an executable
// regular file). Nothing when it is not found.
std::optional<std::string> findProgram(const std::string& name);

// This process's environment with PATH replaced by safeSearchPath(), for
// the programs it starts: a shell they run searches no relative entry either.
// Each of settings ("NAME=value") takes the place of a variable of its name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& settings = {});

}  // namespace platform::posix
