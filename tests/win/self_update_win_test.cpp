// The running program stepping aside for its update, and back.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/self_update/self_update.h"
#include "platform/utf16_win.h"
#include "win_test_support.h"

namespace {

using SelfUpdateWin = wintest::TempDir;

// While the program is aside, a Ctrl+C or a closed console waits until it is
// back in order; wine refuses this test a console of its own, so that part
// cannot be shown here.
TEST_F(SelfUpdateWin, RunningProgramStepsAsideAndBack) {
    std::string bin = platform::joinPath({dir, "prefix", "node_modules", "@vl-ai", "velmo-skill", "bin"});
    ASSERT_TRUE(platform::makeDirs(bin));
    std::string exe = platform::joinPath({bin, "velmo-cli.exe"});
    std::string prefix = platform::joinPath({dir, "prefix"});
    ASSERT_TRUE(platform::writeFile(exe, "old program"));
    ASSERT_TRUE(platform::writeFile(platform::joinPath({prefix, "velmo-cli.cmd"}), "npm's shim"));
    auto leftovers = [&] {
        std::vector<std::string> names;
        auto entries = platform::listDir(prefix);
        if (!entries.ok()) return names;
        for (const auto& e : *entries) {
            if (e.name.find(".old") != std::string::npos) names.push_back(e.name);
        }
        return names;
    };

    // The old program at its path again, and nothing of it aside.
    auto backInPlace = [&] {
        EXPECT_EQ(platform::readFile(exe).value(), "old program");
        EXPECT_TRUE(leftovers().empty());
    };

    // The install failed: the program comes back. Until then a copy stands
    // in its place.
    auto moved = platform::stepAside(exe);
    ASSERT_TRUE(moved.ok()) << moved.error().message();
    EXPECT_EQ(platform::readFile(exe).value(), "old program");
    ASSERT_EQ(leftovers().size(), 1u);
    EXPECT_TRUE(leftovers()[0].starts_with("velmo-cli.exe.")) << leftovers()[0];
    EXPECT_EQ(platform::dirName(moved->aside()), prefix) << "out of the package folder npm replaces";
    EXPECT_TRUE(moved->stepBack());
    backInPlace();

    // Whatever way the caller leaves, the end of the step-aside brings the
    // program back, once.
    {
        auto left = platform::stepAside(exe);
        ASSERT_TRUE(left.ok());
        EXPECT_EQ(platform::dirName(left->aside()), prefix);
    }
    backInPlace();
    {
        auto twice = platform::stepAside(exe);
        ASSERT_TRUE(twice.ok());
        EXPECT_TRUE(twice->stepBack());
        EXPECT_TRUE(twice->aside().empty());
        EXPECT_TRUE(twice->stepBack());
    }
    backInPlace();

    // It failed after taking the package folder and the scope folder above
    // it: all of them come back.
    moved = platform::stepAside(exe);
    ASSERT_TRUE(moved.ok());
    ASSERT_TRUE(platform::removeFile(exe));
    for (std::string d = bin; d != platform::joinPath({prefix, "node_modules"}); d = platform::dirName(d)) {
        ASSERT_TRUE(RemoveDirectoryW(platform::win::widePath(d).c_str())) << d;
    }
    EXPECT_TRUE(moved->stepBack());
    backInPlace();

    // It succeeded, package folder and all: the old one stays aside until a
    // later start clears it, and only files of its own name go.
    moved = platform::stepAside(exe);
    ASSERT_TRUE(moved.ok());
    ASSERT_TRUE(platform::removeFile(exe));
    ASSERT_TRUE(platform::writeFile(exe, "new program"));
    EXPECT_TRUE(moved->stepBack());
    EXPECT_EQ(platform::readFile(exe).value(), "new program");
    EXPECT_EQ(leftovers().size(), 1u);
    ASSERT_TRUE(platform::writeFile(platform::joinPath({prefix, "other.exe.1-2-3.old"}), "x"));
    platform::removeStepAsideLeftovers(exe);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"other.exe.1-2-3.old"});
}

}  // namespace
