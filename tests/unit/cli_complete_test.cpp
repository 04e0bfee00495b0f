// The completion command's scripts and help, and the hidden request that
// answers the shells with candidates.
#include <gtest/gtest.h>

#include "cli_test_tree.h"

namespace {

// The shells' help texts are put together only when shown; the program's
// name goes into every line that loads the script, through either way in.
TEST(CliComplete, CompletionHelpNamesTheProgram) {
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
    // Each run builds its own tree, so no row depends on an earlier one.
    for (const auto& c : cases) {
        clitest::Run r = clitest::run(c.args);
        EXPECT_EQ(r.status, 0);
        // Cutting the output to the length of head compares only its beginning; output shorter
        // than head simply differs and fails. Each row has at least two words, which args[1] in
        // the messages relies on.
        EXPECT_EQ(r.out.substr(0, c.head.size()), c.head) << c.args[1];
        EXPECT_NE(r.out.find(c.loadLine), std::string::npos) << c.args[1];
        // A %s left in the text would mean the program's name was not filled in somewhere.
        EXPECT_EQ(r.out.find("%s"), std::string::npos) << c.args[1];
    }
}

// The last word is the one being completed and the words before it choose the command: "gr"
// narrows the root's list to group, while an empty word lists everything on offer. The hidden
// command secret is left out. Each candidate has its own line, with a tab before the description,
// and __completeNoDesc drops both tab and description. A line with a colon and a number closes the
// answer, even when there are no candidates. For "group leaf -" the list holds leaf's options and
// the root's persistent --quiet, but not --version, which is local to the root.
TEST(CliComplete, CompletionCandidates) {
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
        clitest::Run r = clitest::run(c.args);
        // The status is 0 even for "nosuch"; that row differs only in its closing line, :1 in
        // place of :4.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
}

}  // namespace
