// Choosing the command from the words, and reading its options.
#include <gtest/gtest.h>

#include "cli/parse.h"
#include "cli_test_tree.h"

namespace {

using Words = std::vector<std::string>;

TEST(CliSelect, WalksDownByCommandWordsSkippingOptions) {
    struct Case {
        Words args;
        std::string path;
        Words rest;
    } cases[] = {
        {{}, "app", {}},
        {{"group", "leaf", "x"}, "app group leaf", {"x"}},
        {{"-q", "group", "leaf"}, "app group leaf", {"-q"}},
        // A value option hides the next word, even when it names a command.
        {{"--proxy", "group", "run"}, "app run", {"--proxy", "group"}},
        {{"--proxy=p", "group"}, "app group", {"--proxy=p"}},
        {{"group", "-n", "other", "leaf"}, "app group leaf", {"-n", "other"}},
        {{"group", "--name", "leaf"}, "app group", {"--name", "leaf"}},
        // Switches hide nothing: --quiet, -v on the root, -f on the leaf.
        {{"--quiet", "group", "leaf", "--force", "x"}, "app group leaf", {"--quiet", "--force", "x"}},
        // ... but only where they are declared: the group does not know
        // the leaf's --force, which therefore hides "leaf".
        {{"group", "--force", "leaf"}, "app group", {"--force", "leaf"}},
        {{"-v", "run"}, "app run", {"-v"}},
        // Unknown options count as taking a value; -h is not declared yet.
        {{"--nope", "run"}, "app", {"--nope", "run"}},
        {{"-h", "group"}, "app", {"-h", "group"}},
        {{"group", "-h", "leaf"}, "app group", {"-h", "leaf"}},
        // Words after -- are positional; a lone - is skipped.
        {{"--", "run"}, "app", {"--", "run"}},
        {{"-", "run"}, "app run", {"-"}},
        // Leftover words below the root are positional arguments.
        {{"group", "nosuch"}, "app group", {"nosuch"}},
        {{"group", "leaf", "other"}, "app group leaf", {"other"}},
        // Names match exactly.
        {{"Group"}, "", {}},
    };
    for (const auto& c : cases) {
        clitest::Values v;
        auto root = clitest::makeTree(v);
        auto sel = cli::selectCommand(*root, c.args);
        if (c.path.empty()) {
            EXPECT_FALSE(sel.ok());
            continue;
        }
        ASSERT_TRUE(sel.ok()) << sel.error().message();
        EXPECT_EQ(sel->command->path(), c.path) << c.args.size();
        EXPECT_EQ(sel->args, c.rest) << c.path;
    }
}

TEST(CliSelect, RootRejectsPositionalWordsWithSuggestions) {
    struct Case {
        Words args;
        std::string message;
    } cases[] = {
        {{"rn"}, "unknown command \"rn\" for \"app\"\n\nDid you mean this?\n\trun\n"},
        {{"gr"}, "unknown command \"gr\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
        {{"GRUOP"}, "unknown command \"GRUOP\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
        {{"rup"}, "unknown command \"rup\" for \"app\"\n\nDid you mean this?\n\tgroup\n\trun\n"},
        {{"xyzzy"}, "unknown command \"xyzzy\" for \"app\""},
        // Hidden commands are never suggested.
        {{"secrt"}, "unknown command \"secrt\" for \"app\""},
        {{"-q", "say \"hi\""}, "unknown command \"say \\\"hi\\\"\" for \"app\""},
    };
    for (const auto& c : cases) {
        clitest::Values v;
        auto root = clitest::makeTree(v);
        auto sel = cli::selectCommand(*root, c.args);
        ASSERT_FALSE(sel.ok()) << c.args[0];
        EXPECT_EQ(sel.error().message(), c.message);
    }
}

TEST(CliSelect, EditDistance) {
    EXPECT_EQ(cli::editDistance("music", "music"), 0u);
    EXPECT_EQ(cli::editDistance("musc", "music"), 1u);
    EXPECT_EQ(cli::editDistance("MUSIC", "music"), 0u);
    EXPECT_EQ(cli::editDistance("mzsic", "music"), 1u);
    EXPECT_EQ(cli::editDistance("", "abc"), 3u);
    EXPECT_EQ(cli::editDistance("kitten", "sitting"), 3u);
}

TEST(CliFlags, ReadsEveryForm) {
    struct Case {
        Words args;
        Words positional;
        bool force, dry, quiet;
        std::int64_t count;
        std::string name, proxy;
    } cases[] = {
        {{}, {}, false, false, false, 5, "bob", ""},
        {{"x", "--count", "7", "y"}, {"x", "y"}, false, false, false, 7, "bob", ""},
        {{"--count=0x10", "--name="}, {}, false, false, false, 16, "", ""},
        {{"-c", "-3"}, {}, false, false, false, -3, "bob", ""},
        {{"-c9", "-nann"}, {}, false, false, false, 9, "ann", ""},
        {{"-c=0b11", "-n=x=y"}, {}, false, false, false, 3, "x=y", ""},
        // Joined switches; a value option takes the rest of the group, or
        // the next word when the group ends with it.
        {{"-fdq"}, {}, true, true, true, 5, "bob", ""},
        {{"-fc12"}, {}, true, false, false, 12, "bob", ""},
        {{"-fn", "zed"}, {}, true, false, false, 5, "zed", ""},
        // A switch alone never takes the next word; explicit values after =.
        {{"--force", "false"}, {"false"}, true, false, false, 5, "bob", ""},
        {{"--force=false", "-d=1", "--quiet=T"}, {}, false, true, true, 5, "bob", ""},
        // The later occurrence wins; texts are taken unchanged.
        {{"--name", "a", "--name", " b ", "-c1", "--count=2"}, {}, false, false, false, 2, " b ", ""},
        {{"--proxy", "http://h:1"}, {}, false, false, false, 5, "bob", "http://h:1"},
        {{"--name", "--force"}, {}, false, false, false, 5, "--force", ""},
        // -- ends options; a lone - and an empty word are positional.
        {{"--", "--force", "-c"}, {"--force", "-c"}, false, false, false, 5, "bob", ""},
        {{"-", "", "--force"}, {"-", ""}, true, false, false, 5, "bob", ""},
    };
    for (const auto& c : cases) {
        clitest::Values v;
        auto root = clitest::makeTree(v);
        cli::Command& leaf = *root->findChild("group")->findChild("leaf");
        auto parsed = cli::parseFlags(leaf, c.args);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        EXPECT_EQ(*parsed, c.positional);
        EXPECT_EQ(v.force, c.force);
        EXPECT_EQ(v.dry, c.dry);
        EXPECT_EQ(v.quiet, c.quiet);
        EXPECT_EQ(v.count, c.count);
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(v.proxy, c.proxy);
    }
}

TEST(CliFlags, ReportsEveryError) {
    struct Case {
        Words args;
        std::string message;
    } cases[] = {
        {{"--nope"}, "unknown flag: --nope"},
        {{"--nope=1"}, "unknown flag: --nope"},
        {{"--version"}, "unknown flag: --version"},  // local to the root
        {{"-z"}, "unknown shorthand flag: 'z' in -z"},
        {{"-fzq"}, "unknown shorthand flag: 'z' in -zq"},
        {{"-v"}, "unknown shorthand flag: 'v' in -v"},
        {{"-f="}, "unknown shorthand flag: '=' in -="},
        {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
        {{"--count"}, "flag needs an argument: --count"},
        {{"--proxy"}, "flag needs an argument: --proxy"},
        {{"-c"}, "flag needs an argument: 'c' in -c"},
        {{"-fc"}, "flag needs an argument: 'c' in -c"},
        {{"--force=maybe"},
         "invalid argument \"maybe\" for \"-f, --force\" flag: parse error: \"maybe\" is not a valid switch value"},
        {{"--level", "x"}, "invalid argument \"x\" for \"--level\" flag: parse error: \"x\" is not a valid integer"},
        {{"-c="}, "invalid argument \"=\" for \"-c, --count\" flag: parse error: \"=\" is not a valid integer"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"--="}, "bad flag syntax: --="},
        // The first problem ends reading.
        {{"--nope", "--count"}, "unknown flag: --nope"},
    };
    for (const auto& c : cases) {
        clitest::Values v;
        auto root = clitest::makeTree(v);
        cli::Command& leaf = *root->findChild("group")->findChild("leaf");
        auto parsed = cli::parseFlags(leaf, c.args);
        ASSERT_FALSE(parsed.ok()) << c.args[0];
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

TEST(CliFlags, HelpIsKnownToEveryCommand) {
    for (const Words& args : {Words{"-h"}, Words{"--help"}, Words{"-fh"}, Words{"--help=true"}}) {
        clitest::Values v;
        auto root = clitest::makeTree(v);
        cli::Command& leaf = *root->findChild("group")->findChild("leaf");
        ASSERT_TRUE(cli::parseFlags(leaf, args).ok());
        EXPECT_TRUE(leaf.helpRequested()) << args[0];
    }
}

}  // namespace
