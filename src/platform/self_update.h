#pragma once
// Letting a package manager replace the program while it runs. Windows
// refuses to delete a running executable or to rename a folder that holds
// one, but it lets the running file itself be renamed: so before an install
// the executable steps aside, out of its package folder and onto the same
// volume, and comes back if nothing took its place. POSIX systems replace a
// running file freely, and these do nothing there.

#include <string>

#include "util/result.h"

namespace platform {

struct SteppedAside {
    std::string original;  // where the executable was
    std::string aside;     // where it is now; empty when nothing moved
};

// Moves the executable at exePath aside: into the folder that holds the
// node_modules folder it lies in (the package manager's prefix), or beside
// its own folder when it lies in none, under a name no other run picks.
velmo::Result<SteppedAside> stepAside(const std::string& exePath);

// Brings the executable back when nothing stands at its old path (the
// install failed, or put nothing there); otherwise it stays aside for a later
// run to remove.
velmo::Status stepBack(const SteppedAside& moved);

// Deletes what earlier runs of the executable at exePath (empty: this one)
// moved aside. One that still runs cannot be deleted and stays for the next
// time.
void removeStepAsideLeftovers(const std::string& exePath = "");

}  // namespace platform
