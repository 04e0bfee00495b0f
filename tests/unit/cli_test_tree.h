#pragma once
// A small command tree for the framework's tests: a root with a local
// switch, a hidden and a visible persistent option, a group without a
// handler, and a leaf with options of every kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/execute.h"

namespace clitest {

struct Values {
    bool version = false, quiet = false, force = false, dry = false;
    std::string proxy, name;
    std::int64_t count = 0, level = 0;
};

inline std::unique_ptr<cli::Command> makeTree(Values& v) {
    auto root = std::make_unique<cli::Command>("app", "App", "App tool");
    root->handler = [](const cli::Invocation&) { return 0; };
    root->flagSwitch("version", 'v', &v.version, false, "Print the version");
    root->flagText("proxy", 0, &v.proxy, "", "Proxy URL", true).hidden = true;
    root->flagSwitch("quiet", 'q', &v.quiet, false, "Less output", true);

    auto& group = root->add("group", "A group");
    auto& leaf = group.add("leaf <x>", "A leaf", "A leaf command.\n\n");
    leaf.exactArgs = 1;
    leaf.handler = [](const cli::Invocation&) { return 0; };
    leaf.flagInt("count", 'c', &v.count, 5, "How many");
    leaf.flagText("name", 'n', &v.name, "bob", "Who");
    leaf.flagSwitch("force", 'f', &v.force, false, "Do it anyway");
    leaf.flagSwitch("dry", 'd', &v.dry, false, "Only show");
    leaf.flagInt("level", 0, &v.level, 0, "Level");
    group.add("other", "Another leaf").handler = [](const cli::Invocation&) { return 0; };

    root->add("run", "Run it").handler = [](const cli::Invocation&) { return 0; };
    root->add("secret", "Hidden one").hidden = true;
    return root;
}

// The usage text of group leaf in the tree above.
inline constexpr char kLeafUsage[] =
    "Usage:\n"
    "  app group leaf <x> [flags]\n\n"
    "Flags:\n"
    "  -c, --count int     How many (default 5)\n"
    "  -d, --dry           Only show\n"
    "  -f, --force         Do it anyway\n"
    "  -h, --help          help for leaf\n"
    "      --level int     Level\n"
    "  -n, --name string   Who (default \"bob\")\n\n"
    "Global Flags:\n"
    "  -q, --quiet   Less output\n";

// One run of the tree above through the framework: the exit status, both
// streams, and which hook and handlers ran with which words.
struct Run {
    int status;
    std::string out, err, trace;  // trace: "H" for the hook, "R" for a handler
};

inline Run run(const std::vector<std::string>& args) {
    Values v;
    auto root = makeTree(v);
    std::string trace;
    root->persistentPreRun = [&trace](cli::Command& c, std::ostream&, std::ostream&) {
        trace += "H(" + c.name() + ")";
    };
    auto recordRun = [&trace](int status) {
        return [&trace, status](const cli::Invocation& inv) {
            trace += "R(" + inv.command.name();
            for (const auto& a : inv.args) trace += " " + a;
            trace += ")";
            return status;
        };
    };
    root->handler = recordRun(0);
    root->findChild("run")->handler = recordRun(3);
    root->findChild("group")->findChild("leaf")->handler = recordRun(0);
    std::ostringstream out, err;
    int status = cli::execute(*root, args, out, err);
    // The completion request never outlives its run.
    EXPECT_EQ(root->findChild("__complete"), nullptr);
    return {status, out.str(), err.str(), trace};
}

}  // namespace clitest
