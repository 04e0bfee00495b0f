#pragma once
// The start-up update check.

#include <iosfwd>

namespace cmd {

// At most once a day: updates an npm install in place, or tells other
// installs where the new version is. Prints only on standard error.
void startUpdateHint(std::ostream& err);

}  // namespace cmd
