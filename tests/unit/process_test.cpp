// Running other programs and capturing what they print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/process/process.h"
#include "test_home.h"

namespace {

TEST(ProcessTest, CapturesStdoutAloneOrBothInOrder) {
    auto out = platform::runCapturingStdout("sh", {"-c", "echo out; echo err >&2; echo more; exit 3"}, 10);
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(out->exitCode, 3);
    EXPECT_EQ(out->output, "out\nmore\n");
    EXPECT_EQ(out->errorOutput, "");

    // Standard error kept apart, up to its bound; the rest is read and
    // dropped, so a program that says much there still runs to its end.
    auto err = platform::runCapturingStdout(
        "sh", {"-c", "echo out; echo err >&2; head -c 200000 /dev/zero >&2; echo more; exit 3"}, 10, 1024, 6);
    ASSERT_TRUE(err.ok()) << err.error().message();
    EXPECT_EQ(err->exitCode, 3);
    EXPECT_EQ(err->output, "out\nmore\n");
    EXPECT_EQ(err->errorOutput, std::string("err\n\0\0", 6));

    auto all = platform::runCapturingAll("sh", {"-c", "echo out; echo err >&2; echo more; read x; exit 4"});
    ASSERT_TRUE(all.ok()) << all.error().message();
    EXPECT_EQ(all->exitCode, 4);
    EXPECT_EQ(all->output, "out\nerr\nmore\n");

    EXPECT_FALSE(platform::runCapturingStdout("velmo-no-such-program", {}, 10).ok());

    // Settings take the place of a variable of their name, or are added.
    EnvGuard env;
    env.set("VELMO_TEST_A", "old");
    auto set = platform::runCapturingStdout("sh", {"-c", "env | grep ^VELMO_TEST_ | sort"}, 10, 1024, 0, "",
                                            {"VELMO_TEST_A=new", "VELMO_TEST_B="});
    ASSERT_TRUE(set.ok()) << set.error().message();
    EXPECT_EQ(set->output, "VELMO_TEST_A=new\nVELMO_TEST_B=\n");
    std::string partial = "x";
    EXPECT_FALSE(platform::runCapturingAll("velmo-no-such-program", {}, &partial).ok());

    auto killed = platform::runCapturingAll("sh", {"-c", "echo before; kill -9 $$"}, &partial);
    ASSERT_FALSE(killed.ok());
    EXPECT_EQ(killed.error().message(), "signal: killed");
    EXPECT_EQ(partial, "before\n");
}

TEST(ProcessTest, TimeLimitKillsTheProgramAndWhatItStarted) {
    TempDir temp("velmo-process");
    std::string pidFile = temp.dir() + "/child.pid";
    // The background sleep holds the output open and would outlive its parent.
    auto r = platform::runCapturingStdout("sh", {"-c", "sleep 60 & echo $! > " + pidFile + "; wait"}, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "sh: killed after 1 seconds");
    std::ifstream in(pidFile);
    int pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    // Gone, or a zombie waiting to be reaped by init.
    auto alive = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, comm, state;
        if (!(stat >> pidText >> comm >> state)) return false;
        return state != "Z" && state != "X";
    };
    for (int i = 0; i < 100 && alive(); ++i) ::usleep(10000);
    EXPECT_FALSE(alive());
}

// npm's answer is read up to a bound and then dropped with the program: an
// endless answer must neither fill memory nor wait out the time limit.
TEST(ProcessTest, OutputPastTheBoundEndsTheProgram) {
    auto r = platform::runCapturingStdout("yes", {"0.1.3"}, 30, 64 * 1024);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "yes: output longer than 65536 bytes");
    auto fits = platform::runCapturingStdout("printf", {"%065536d", "0"}, 30, 64 * 1024);
    ASSERT_TRUE(fits.ok()) << fits.error().message();
    EXPECT_EQ(fits->output.size(), 65536u);

    // An install is never cut short: what it prints past the bound is
    // dropped while it runs on to its end.
    auto all = platform::runCapturingAll("sh", {"-c", "yes | head -c 100000; echo end; exit 4"}, nullptr, 1000);
    ASSERT_TRUE(all.ok()) << all.error().message();
    EXPECT_EQ(all->exitCode, 4);
    std::string want;
    while (want.size() < 1000) want += "y\n";
    want.resize(1000);
    EXPECT_EQ(all->output, want);
    EXPECT_TRUE(all->truncated);
}

}  // namespace
