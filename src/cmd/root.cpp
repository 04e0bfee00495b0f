#include "cmd/root.h"

#include <iostream>
#include <ostream>

#include "api/proxy.h"
#include "cmd/registry.h"

namespace cmd {
namespace {

struct GlobalOptions {
    bool version = false;
    bool noUpdateCheck = false;
    std::string proxy;
} globals;

// Runs after option parsing and the help test, before the argument-count
// rule and the handler.
void startupHook(cli::Command&, std::ostream&, std::ostream& err) {
    if (!globals.proxy.empty()) api::ProxyURL = globals.proxy;
    if (!globals.noUpdateCheck) startUpdateHint(err);
}

int runRoot(const cli::Invocation& inv) {
    inv.out << (globals.version ? kVersion : "CLI is running") << "\n";
    return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newRootCommand() {
    globals = GlobalOptions{};
    auto root = std::make_unique<cli::Command>("velmo-cli", "Velmo Skill CLI", "Velmo Skill CLI tool");
    root->handler = runRoot;
    root->persistentPreRun = startupHook;
    root->flagSwitch("version", 'v', &globals.version, false, "Print the version number");
    root->flagText("proxy", 0, &globals.proxy, "", "Proxy URL", /*persistent=*/true).hidden = true;
    root->flagSwitch("no-update-check", 0, &globals.noUpdateCheck, false, "Skip startup update check",
                     /*persistent=*/true);

    addAuthCommands(*root);
    addMusicCommands(*root);
    addInstallCommand(*root);
    addUpdateCommand(*root);
    addVersionCommand(*root);
    return root;
}

int Execute(const std::vector<std::string>& args) {
    auto root = newRootCommand();
    return cli::execute(*root, args, std::cout, std::cerr);
}

int notImplemented(const cli::Invocation& inv) {
    inv.err << inv.command.path() << ": not implemented in this build\n";
    return 1;
}

}  // namespace cmd
