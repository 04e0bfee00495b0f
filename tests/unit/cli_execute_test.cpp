// The order of one run: selection, options, help, the hook, the argument
// rule and the handler, with the exit status each step leaves.
#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/execute.h"
#include "cli_test_tree.h"

namespace {

// An empty trace means the run ended before the hook. In the --proxy row, p is skipped as the
// option's value, so __complete is still selected, and the --nope after it is part of the line to
// complete, not an option error. After run, the same word is a plain argument. __completeNoDesc is
// traced as __complete because both names reach one command.
TEST(CliExecute, HookRunsOnlyBeforeArgumentRuleAndHandler) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string trace;
    } cases[] = {
        {{}, 0, "H(app)R(app)"},
        {{"run", "a", "b"}, 3, "H(run)R(run a b)"},  // the handler's status comes back
        {{"group", "leaf", "x", "-q"}, 0, "H(leaf)R(leaf x)"},
        {{"group", "leaf"}, 1, "H(leaf)"},             // argument rule fails after the hook
        {{"group", "leaf", "x", "--count"}, 1, ""},    // option error: no hook
        {{"nosuch"}, 1, ""},                           // selection error: no hook
        {{"--help"}, 0, ""},
        {{"group", "leaf", "-h"}, 0, ""},
        {{"group"}, 0, ""},                            // group without handler
        {{"group", "nosuch"}, 0, ""},
        {{"completion"}, 0, ""},
        {{"help"}, 0, "H(help)"},
        {{"help", "nosuch"}, 0, "H(help)"},
        {{"completion", "zsh"}, 0, "H(zsh)"},
        {{"completion", "zsh", "x"}, 1, "H(zsh)"},
        {{"__complete"}, 1, "H(__complete)"},
        {{"__completeNoDesc", "gr"}, 0, "H(__complete)"},
        {{"--proxy", "p", "__complete", "--nope", ""}, 0, "H(__complete)"},
        {{"run", "__complete"}, 3, "H(run)R(run __complete)"},
    };
    for (const auto& c : cases) {
        // clitest::run gives the root and leaf handlers status 0 and the run handler status 3, so
        // a 3 here can only have come through from that handler.
        clitest::Run r = clitest::run(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_EQ(r.trace, c.trace) << line;
    }
}

// A selection error ends with a one-line pointer to --help, whereas option and argument errors are
// followed by the whole usage text of the chosen command.
TEST(CliExecute, ErrorShapes) {
    clitest::Run sel = clitest::run({"rnu"});
    EXPECT_EQ(sel.out, "");
    EXPECT_EQ(sel.err,
              "Error: unknown command \"rnu\" for \"app\"\n\nDid you mean this?\n\trun\n\n"
              "Run 'app --help' for usage.\n");

    clitest::Run opt = clitest::run({"group", "leaf", "--nope"});
    EXPECT_EQ(opt.out, "");
    // kLeafUsage already ends in a line break, so the extra one leaves a blank line after the
    // usage.
    EXPECT_EQ(opt.err, std::string("Error: unknown flag: --nope\n") + clitest::kLeafUsage + "\n");

    // The leaf has exactArgs = 1, so two words break its rule.
    clitest::Run count = clitest::run({"group", "leaf", "a", "b"});
    EXPECT_EQ(count.err, std::string("Error: accepts 1 arg(s), received 2\n") + clitest::kLeafUsage + "\n");

    clitest::Run req = clitest::run({"__complete"});
    EXPECT_EQ(req.err,
              "Error: requires at least 1 arg(s), only received 0\n"
              "Usage:\n  app __complete [command-line] [flags]\n\n"
              "Flags:\n  -h, --help   help for __complete\n\n"
              "Global Flags:\n  -q, --quiet   Less output\n\n");
}

// Help that was asked for goes to the output stream and, unlike usage after an error, has no extra
// blank line at the end.
TEST(CliExecute, HelpCommand) {
    clitest::Run r = clitest::run({"help", "group", "leaf"});
    EXPECT_EQ(r.out, std::string("A leaf command.\n\n") + clitest::kLeafUsage);
    EXPECT_EQ(r.err, "");

    // A topic is shown in backquotes unless it contains one itself; x`y therefore appears in
    // double quotes.
    clitest::Run unknown = clitest::run({"help", "nosuch", "x`y"});
    EXPECT_EQ(unknown.out, "");
    // Adding 1 to the position keeps the line break in the first part. With no line break at all,
    // npos + 1 wraps to 0, the first part is empty and the comparison fails.
    EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n') + 1), "Unknown help topic [`nosuch` \"x`y\"]\n");
    EXPECT_EQ(unknown.err.substr(unknown.err.find('\n') + 1, 7), "Usage:\n");

    clitest::Run self = clitest::run({"help", "help"});
    EXPECT_EQ(self.out,
              "Help provides help for any command in the application.\n"
              "Simply type app help [path to command] for full details.\n\n"
              "Usage:\n  app help [command] [flags]\n\n"
              "Flags:\n  -h, --help   help for help\n\n"
              "Global Flags:\n  -q, --quiet   Less output\n");
}

}  // namespace
