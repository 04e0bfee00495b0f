#include "cmd/root.h"

#include <iostream>
#include <ostream>

#include "cli/execute.h"
#include "cmd/context.h"
#include "cmd/registry.h"
#include "cmd/update_hint.h"
#include "platform/console/console.h"
#include "platform/env.h"

namespace cmd {
namespace {

Outcome runRoot(const cli::Invocation& inv, const RootOptions& options) {
    inv.out << (options.version ? kVersion : "CLI is running") << "\n";
    return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newRootCommand() {
    // The root's options reach the handlers through the context; --proxy is
    // read only where the gateway client is made (cmd/gateway.cpp).
    Context context;
    RootOptions& options = context.options();
    auto root = std::make_unique<cli::Command>("velmo-cli", "Velmo Skill CLI", "Velmo Skill CLI tool");
    root->handler = context.bind(runRoot);
    // Runs after option parsing and the help test, before the argument-count
    // rule and the handler.
    root->persistentPreRun = [context](cli::Command&, std::ostream&, std::ostream& err) {
        if (!context.options().noUpdateCheck) startUpdateHint(err);
    };
    root->flagSwitch("version", 'v', &options.version, false, "Print the version number");
    root->flagText("proxy", 0, &options.proxy, "", "Proxy URL", /*persistent=*/true).hidden = true;
    root->flagSwitch("no-update-check", 0, &options.noUpdateCheck, false, "Skip startup update check",
                     /*persistent=*/true);

    addAuthCommands(*root, context);
    addMusicCommands(*root, context);
    addInstallCommand(*root);
    addUpdateCommand(*root);
    addVersionCommand(*root);
    return root;
}

bool refuseExplorerStart(const std::optional<std::string>& parentName, std::ostream& err,
                         const std::function<void(int)>& sleepSeconds) {
    // Started by a double-click, the console window would close before
    // anyone could read the output; leave a hint up for a moment instead.
    if (parentName != "explorer.exe") return false;
    err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
    err.flush();
    sleepSeconds(5);
    return true;
}

int Execute(const std::vector<std::string>& args) {
    if (refuseExplorerStart(platform::parentProcessName(), std::cerr, platform::sleepSeconds)) return 1;
    // The process ends as soon as the command has run, and taking the tree's
    // few hundred small blocks apart one by one would cost a quick command
    // like `version` about a twelfth of its work. So the tree of the last
    // run is left for the exit (a plain pointer has no destructor to run
    // then); it stays reachable from here, so leak checkers do not count it.
    // Only a process that runs several commands, as the tests do, frees the
    // tree of the run before.
    static cli::Command* tree = nullptr;
    delete tree;
    tree = newRootCommand().release();
    return cli::execute(*tree, args, std::cout, std::cerr);
}

}  // namespace cmd
