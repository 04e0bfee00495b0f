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
#include <utility>

#include "util/result.h"

namespace platform {

// The executable moved aside for an install. Its end brings the program
// back (stepBack) unless that was done already, so no way out of the caller
// leaves the package without it or the console's interruptions held.
class SteppedAside {
public:
    SteppedAside() = default;  // nothing moved
    SteppedAside(SteppedAside&& other) noexcept { *this = std::move(other); }
    SteppedAside& operator=(SteppedAside&& other) noexcept {
        if (this != &other) {
            (void)stepBack();
            original_ = std::move(other.original_);
            aside_ = std::exchange(other.aside_, std::string());
            copyID_ = std::move(other.copyID_);
        }
        return *this;
    }
    SteppedAside(const SteppedAside&) = delete;
    SteppedAside& operator=(const SteppedAside&) = delete;
    ~SteppedAside() { (void)stepBack(); }

    // Brings the executable back when the install left its copy in place,
    // or nothing at all (making again the folders it took away); a new
    // program put there stays, and the old one stays aside for a later run
    // to remove. Only the first call does anything.
    velmo::Result<void> stepBack();

    // Where the executable is now; empty when nothing moved or it is back.
    const std::string& aside() const { return aside_; }

private:
    friend velmo::Result<SteppedAside> stepAside(const std::string& exePath);
    SteppedAside(std::string original, std::string aside, std::string copyID)
        : original_(std::move(original)), aside_(std::move(aside)), copyID_(std::move(copyID)) {}

    std::string original_;  // where the executable was
    std::string aside_;     // where it is now
    std::string copyID_;    // which file the copy at original_ is, as the system
                            // tells files apart; empty without a copy
};

// Moves the executable at exePath aside: into the folder that holds the
// node_modules folder it lies in (the package manager's prefix), or beside
// its own folder when it lies in none, under a name no other run picks; a
// copy of it stands at exePath from then on. Until the result brings it
// back, an interruption from the console waits, so that it never ends the
// program halfway through.
velmo::Result<SteppedAside> stepAside(const std::string& exePath);

// Deletes what earlier runs of the executable at exePath (empty: this one)
// moved aside. One that still runs cannot be deleted and stays for the next
// time.
void removeStepAsideLeftovers(const std::string& exePath = "");

}  // namespace platform
