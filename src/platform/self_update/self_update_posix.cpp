#include "platform/self_update/self_update.h"

namespace platform {

// A running file may be replaced or unlinked here, so it never moves.
velmo::Result<SteppedAside> stepAside(const std::string& exePath) { return SteppedAside{exePath, "", ""}; }

velmo::Result<void> stepBack(const SteppedAside&) { return velmo::ok(); }

void removeStepAsideLeftovers(const std::string&) {}

}  // namespace platform
