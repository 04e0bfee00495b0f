#pragma once
// A small command tree for the framework's tests: a root with a local
// switch, a hidden and a visible persistent option, a group without a
// handler, and a leaf with options of every kind.

#include <cstdint>
#include <memory>
#include <string>

#include "cli/command.h"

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

}  // namespace clitest
