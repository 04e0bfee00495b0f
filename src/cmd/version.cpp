/*
 * Registers the command that prints the bare build version on the invocation's output and returns
 * status 0.
 */
#include <ostream>

#include "cmd/registry.h"
#include "cmd/root.h"

namespace cmd {

void addVersionCommand(cli::Command& root) {
    auto& version = root.add("version", "Print the version number");
    version.handler = [](const cli::Invocation& inv) {
        inv.out << kVersion << "\n";
        return 0;
    };
}

}  // namespace cmd
