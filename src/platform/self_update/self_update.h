#pragma once
// Letting a package manager replace the program while it runs. Windows
// refuses to delete a running executable or to rename a folder that holds
// one, but it lets the running file itself be renamed: so before an install
// the executable steps aside, out of its package folder and onto the same
// volume, and a copy of it, which does not run and so can be replaced, takes
// its place. Whenever the install or this program ends, a working program
// stands at the package's path. POSIX systems replace a running file freely,
// and these do nothing there.

#include <string>

#include "util/result.h"

namespace platform {

struct SteppedAside {
    std::string original;  // where the executable was
    std::string aside;     // where it is now; empty when nothing moved
    std::string copyID;    // which file the copy at original is, as the system
                           // tells files apart; empty without a copy
};

// Moves the executable at exePath aside: into the folder that holds the
// node_modules folder it lies in (the package manager's prefix), or beside
// its own folder when it lies in none, under a name no other run picks; a
// copy of it stands at exePath from then on. Every stepAside that succeeds
// must be followed by a stepBack: until then, an interruption from the
// console waits, so that it never ends the program halfway through.
velmo::Result<SteppedAside> stepAside(const std::string& exePath);

// Brings the executable back when the install left its copy in place, or
// nothing at all (making again the folders it took away); a new program put
// there stays, and the old one stays aside for a later run to remove.
velmo::Result<void> stepBack(const SteppedAside& moved);

// Deletes what earlier runs of the executable at exePath (empty: this one)
// moved aside. One that still runs cannot be deleted and stays for the next
// time.
void removeStepAsideLeftovers(const std::string& exePath = "");

}  // namespace platform
