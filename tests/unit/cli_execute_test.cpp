// The order of one run: selection, options, help, the hook, the argument
// rule and the handler, with the exit status each step leaves.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cli/execute.h"
#include "cli_test_tree.h"
#include "cmd/root.h"

namespace {

struct Outcome {
    int status;
    std::string out, err, trace;  // trace: "H" for the hook, "R" for a handler
};

Outcome runTree(const std::vector<std::string>& args) {
    clitest::Values v;
    auto root = clitest::makeTree(v);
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
        Outcome r = runTree(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_EQ(r.trace, c.trace) << line;
    }
}

TEST(CliExecute, ErrorShapes) {
    Outcome sel = runTree({"rnu"});
    EXPECT_EQ(sel.out, "");
    EXPECT_EQ(sel.err,
              "Error: unknown command \"rnu\" for \"app\"\n\nDid you mean this?\n\trun\n\n"
              "Run 'app --help' for usage.\n");

    Outcome opt = runTree({"group", "leaf", "--nope"});
    EXPECT_EQ(opt.out, "");
    EXPECT_EQ(opt.err, std::string("Error: unknown flag: --nope\n") + clitest::kLeafUsage + "\n");

    Outcome count = runTree({"group", "leaf", "a", "b"});
    EXPECT_EQ(count.err, std::string("Error: accepts 1 arg(s), received 2\n") + clitest::kLeafUsage + "\n");

    Outcome req = runTree({"__complete"});
    EXPECT_EQ(req.err,
              "Error: requires at least 1 arg(s), only received 0\n"
              "Usage:\n  app __complete [command-line] [flags]\n\n"
              "Flags:\n  -h, --help   help for __complete\n\n"
              "Global Flags:\n  -q, --quiet   Less output\n\n");
}

TEST(CliExecute, HelpCommand) {
    Outcome r = runTree({"help", "group", "leaf"});
    EXPECT_EQ(r.out, std::string("A leaf command.\n\n") + clitest::kLeafUsage);
    EXPECT_EQ(r.err, "");

    Outcome unknown = runTree({"help", "nosuch", "x`y"});
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n') + 1), "Unknown help topic [`nosuch` \"x`y\"]\n");
    EXPECT_EQ(unknown.err.substr(unknown.err.find('\n') + 1, 7), "Usage:\n");

    Outcome self = runTree({"help", "help"});
    EXPECT_EQ(self.out,
              "Help provides help for any command in the application.\n"
              "Simply type app help [path to command] for full details.\n\n"
              "Usage:\n  app help [command] [flags]\n\n"
              "Flags:\n  -h, --help   help for help\n\n"
              "Global Flags:\n  -q, --quiet   Less output\n");
}

// The shells' help texts are put together only when shown; the program's
// name goes into every line that loads the script, through either way in.
TEST(CliExecute, CompletionHelpNamesTheProgram) {
    struct Case {
        std::vector<std::string> args;
        std::string head, loadLine;
    } cases[] = {
        {{"completion", "bash", "--help"}, "Generate the autocompletion script for the bash shell.\n\n"
                                           "The script needs bash 4 or later.\n",
         "\tapp completion bash > ~/.local/share/bash-completion/completions/app\n"},
        {{"help", "completion", "zsh"}, "Generate the autocompletion script for the zsh shell.\n\n"
                                        "Completion must be switched on in zsh",
         "\tapp completion zsh > \"${fpath[1]}/_app\"\n"},
        {{"completion", "fish", "-h"}, "Generate the autocompletion script for the fish shell.\n\n",
         "\tapp completion fish > ~/.config/fish/completions/app.fish\n"},
        {{"completion", "powershell", "--help"},
         "Generate the autocompletion script for the powershell shell.\n\n",
         "\tapp completion powershell | Out-String | Invoke-Expression\n"},
        {{"completion", "--help"}, "Generate the autocompletion script for app for the specified shell.\n"
                                   "See each sub-command's help",
         "  bash        Generate the autocompletion script for bash\n"},
    };
    for (const auto& c : cases) {
        Outcome r = runTree(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, c.head.size()), c.head) << c.args[1];
        EXPECT_NE(r.out.find(c.loadLine), std::string::npos) << c.args[1];
        EXPECT_EQ(r.out.find("%s"), std::string::npos) << c.args[1];
    }
}

TEST(CliExecute, CompletionCandidates) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"__complete", ""}, "completion\tGenerate the autocompletion script for the specified shell\n"
                             "group\tA group\nhelp\tHelp about any command\nrun\tRun it\n:4\n"},
        {{"__complete", "gr"}, "group\tA group\n:4\n"},
        {{"__completeNoDesc", "group", ""}, "leaf\nother\n:4\n"},
        {{"__complete", "group", "leaf", "--c"}, "--count\tHow many\n:4\n"},
        {{"__completeNoDesc", "group", "leaf", "-"},
         "--count\n-c\n--dry\n-d\n--force\n-f\n--help\n-h\n--level\n--name\n-n\n--quiet\n-q\n:4\n"},
        {{"__complete", "--p"}, ":4\n"},                         // hidden options are not offered
        {{"__complete", "group", "leaf", "--count", ""}, ":4\n"},  // an option's value
        {{"__complete", "group", "leaf", "x", ""}, ":4\n"},        // a positional word
        {{"__complete", "-q", "--", "g"}, ":4\n"},
        {{"__complete", "help", "group", "o"}, "other\tAnother leaf\n:4\n"},
        {{"__complete", "nosuch", ""}, ":1\n"},
    };
    for (const auto& c : cases) {
        Outcome r = runTree(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
}

TEST(CliExplorer, OnlyTheExplorerAsParentStopsTheRun) {
    struct Case {
        std::optional<std::string> parent;
        bool refused;
    } cases[] = {{"explorer.exe", true}, {"Explorer.exe", false}, {"EXPLORER.EXE", false},
                 {"cmd.exe", false},     {"bash", false},         {std::nullopt, false}};
    for (const auto& c : cases) {
        std::ostringstream err;
        int slept = -1;
        bool refused = cmd::refuseExplorerStart(c.parent, err, [&slept](int s) { slept = s; });
        EXPECT_EQ(refused, c.refused) << c.parent.value_or("(none)");
        if (c.refused) {
            EXPECT_EQ(err.str(), "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
            EXPECT_EQ(slept, 5);
        } else {
            EXPECT_EQ(err.str(), "");
            EXPECT_EQ(slept, -1);
        }
    }
}

}  // namespace
