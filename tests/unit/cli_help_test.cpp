// Layout of help, usage and option tables.
#include <gtest/gtest.h>

#include "cli/help.h"
#include "cli_test_tree.h"

namespace {

// The variables are shared on purpose of the check: --say, --empty and --secret all use s, yet
// each row must show the default of its own option. Rows are sorted by long name, and --help
// appears without being declared here.
TEST(CliHelp, OptionTableAlignsHelpTextsAndShowsDefaults) {
    bool b = false;
    std::string s;
    std::int64_t n = 0;
    cli::Command c("c", "");
    c.flagSwitch("on", 'o', &b, true, "Switch on by default");
    c.flagText("say", 0, &s, "he said \"hi\"", "Text with a default");
    c.flagText("empty", 'e', &s, "", "Empty default is not shown");
    // The second line of a help text is indented to the help column, and the default follows the
    // last line.
    c.flagInt("num", 'n', &n, -4, "Two lines\nof help");
    c.flagInt("zero", 0, &n, 0, "");
    // Hidden options do not widen the table. The longest visible entry, "  -e, --empty string",
    // has 20 characters, so with three spaces the help texts start after 23; the --secret entry
    // would have had 21.
    c.flagText("secret", 's', &s, "x", "Hidden").hidden = true;
    EXPECT_EQ(cli::flagTable(c.ownFlagSet()),
              "  -e, --empty string   Empty default is not shown\n"
              "  -h, --help           help for c\n"
              "  -n, --num int        Two lines\n"
              "                       of help (default -4)\n"
              "  -o, --on             Switch on by default (default true)\n"
              "      --say string     Text with a default (default \"he said \\\"hi\\\"\")\n"
              "      --zero int\n");
}

// The root has both a handler and subcommands, so it gets two usage lines; the group has no
// handler and gets only the [command] one. The persistent --quiet is listed under Flags on the
// root and under Global Flags below it. The tree does not pass through cli::execute here, so no
// help or completion command is listed.
TEST(CliHelp, RootGroupAndLeafLayouts) {
    clitest::Values v;
    auto root = clitest::makeTree(v);
    cli::Command& group = *root->findChild("group");
    cli::Command& leaf = *group.findChild("leaf");

    EXPECT_EQ(cli::helpText(*root),
              "App tool\n\n"
              "Usage:\n"
              "  app [flags]\n"
              "  app [command]\n\n"
              "Available Commands:\n"
              "  group       A group\n"
              "  run         Run it\n\n"
              "Flags:\n"
              "  -h, --help      help for app\n"
              "  -q, --quiet     Less output\n"
              "  -v, --version   Print the version\n\n"
              "Use \"app [command] --help\" for more information about a command.\n");

    EXPECT_EQ(cli::helpText(group),
              "A group\n\n"
              "Usage:\n"
              "  app group [command]\n\n"
              "Available Commands:\n"
              "  leaf        A leaf\n"
              "  other       Another leaf\n\n"
              "Flags:\n"
              "  -h, --help   help for group\n\n"
              "Global Flags:\n"
              "  -q, --quiet   Less output\n\n"
              "Use \"app group [command] --help\" for more information about a command.\n");

    // Long wins over Short, with its trailing blank lines removed.
    EXPECT_EQ(cli::helpText(leaf), std::string("A leaf command.\n\n") + clitest::kLeafUsage);
}

TEST(CliHelp, NamePaddingCountsHiddenCommands) {
    cli::Command root("r", "R");
    root.add("a", "Shown").handler = [](const cli::Invocation&) { return 0; };
    root.add("a-rather-long-name", "Hidden").hidden = true;
    // The hidden name has 18 characters, so "a" is padded to 18 plus one space. The leading line
    // break in the search ties the match to the start of a row.
    EXPECT_NE(cli::usageText(root).find("\n  a                  Shown\n"), std::string::npos) << cli::usageText(root);
}

// The marker is added only if the command's own text lacks it. A child's line takes just the name
// "r" from its parent, not the parent's "[flags] <x>".
TEST(CliHelp, UseLineFlagsMarker) {
    cli::Command root("r [flags] <x>", "R");
    root.handler = [](const cli::Invocation&) { return 0; };
    EXPECT_EQ(cli::useLine(root), "r [flags] <x>");
    auto& plain = root.add("plain", "P");
    EXPECT_EQ(cli::useLine(plain), "r plain [flags]");
    plain.noFlagsInUseLine = true;
    EXPECT_EQ(cli::useLine(plain), "r plain");
}

// With no description the text starts directly at Usage. A sole hidden child counts as none: no
// [command] line, no command list and no closing hint.
TEST(CliHelp, EmptyHeadAndGroupWithoutListedChildren) {
    cli::Command root("r", "");
    root.handler = [](const cli::Invocation&) { return 0; };
    root.add("hidden", "H").hidden = true;
    EXPECT_EQ(cli::helpText(root),
              "Usage:\n"
              "  r [flags]\n\n"
              "Flags:\n"
              "  -h, --help   help for r\n");
}

}  // namespace
