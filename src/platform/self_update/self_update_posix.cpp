#include "platform/self_update/self_update.h"

namespace platform {

// A running file may be replaced or unlinked here, so it never moves.
velmo::Result<SteppedAside> stepAside(const std::string&) { return SteppedAside(); }

velmo::Result<void> SteppedAside::stepBack() { return velmo::ok(); }

void removeStepAsideLeftovers(const std::string&) {}

}  // namespace platform
