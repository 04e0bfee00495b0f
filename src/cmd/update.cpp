#include <ostream>

#include "cmd/registry.h"

namespace cmd {
namespace {

struct UpdateOptions {
    bool check = false;
} options;

}  // namespace

void addUpdateCommand(cli::Command& root) {
    options = UpdateOptions{};
    auto& update = root.add(
        "update", "Check for updates and auto-install the latest version",
        "Check for velmo-cli updates and auto-install the latest version.\n\nExamples:\n"
        "  velmo-cli update --check    # Only check, do not install\n"
        "  velmo-cli update            # Check and install (if available and supported)\n"
        "  velmo-cli update --force    # Same as default; accepted for compatibility");
    update.handler = notImplemented;
    update.flagSwitch("check", 0, &options.check, false, "Only check for updates, do not perform");
}

void startUpdateHint(std::ostream&) {}

}  // namespace cmd
