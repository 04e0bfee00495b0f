// Child processes: their arguments, environment, output, exit status,
// batch files through the interpreter, and the time limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/process/process.h"
#include "platform/process/shell.h"
#include "platform/utf16_win.h"
#include "win_test_support.h"

namespace {

using wintest::childExe;
using ProcessInFolderWin = wintest::TempDir;

// In its "args" mode the child prints each later argument in brackets on a line of its own, so an
// empty, split or joined argument shows at once. The list mixes what Windows command-line quoting
// treats differently: a space, an empty string, a quote, a trailing backslash, a backslash before
// a quote, a character that needs two UTF-16 units, and letters special to the command
// interpreter.
TEST(ProcessWin, ArgumentsArriveIntact) {
    const std::vector<std::string> args = {"args", "plain", "two words", "", "q\"uote", "back\\slash\\",
                                           "tail\\\"", "gr\xc3\xbc\xc3\x9f \xe2\x86\x92 \xf0\x9f\x86\x95", "&|<>^%"};
    auto r = platform::runCapturingStdout(childExe(), args, 30);
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::string want;
    // Starts at 1 because args[0] only picks the child's mode; the empty argument adds "[]\n".
    for (size_t i = 1; i < args.size(); ++i) want += "[" + args[i] + "]\n";
    EXPECT_EQ(r->output, want);
    EXPECT_EQ(r->exitCode, 0);
}

TEST(ProcessWin, ExitStatusAndMergedOutput) {
    // A nonzero exit status is still an ok result: the error side is for runs that could not be
    // started or carried through.
    auto r = platform::runCapturingAll(childExe(), {"exit", "5"});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->exitCode, 5);
    auto m = platform::runCapturingAll(childExe(), {"mixed"});
    ASSERT_TRUE(m.ok());
    // The error line must sit between the two output lines; streams captured apart and joined
    // afterwards would put it first or last.
    EXPECT_EQ(m->output, "out 1\nerr 1\nout 2\n");
    auto s = platform::runCapturingStdout(childExe(), {"mixed"}, 30);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->output, "out 1\nout 2\n") << "standard error is discarded";
    EXPECT_EQ(s->errorOutput, "");
    // The last two numbers bound the output and the error output. "err 1\n" has six bytes, so a
    // bound of 4 keeps "err ", and passing that bound does not fail the run.
    auto e = platform::runCapturingStdout(childExe(), {"mixed"}, 30, 1024, 4);
    ASSERT_TRUE(e.ok()) << e.error().message();
    EXPECT_EQ(e->output, "out 1\nout 2\n");
    EXPECT_EQ(e->errorOutput, "err ") << "standard error kept apart, up to its bound";
}

TEST(ProcessWin, NotFoundOnThePath) {
    auto r = platform::runCapturingStdout("velmo-no-such-program", {"view"}, 5);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "start velmo-no-such-program: not found in PATH");
    // Filled beforehand, so that the empty string below proves the call clears it even when
    // nothing was started.
    std::string partial = "stale";
    auto a = platform::runCapturingAll("velmo-no-such-program", {}, &partial);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(partial, "");
}

TEST_F(ProcessInFolderWin, BatchFilesThroughTheSearchPath) {
    // %1 and %2 print a word as the interpreter got it, quotes included, so the expected output
    // also shows that words without spaces are passed unquoted. %~3 strips the quotes that "two
    // words" needs.
    ASSERT_TRUE(platform::writeFile(at("fakenpm.cmd"), "@echo off\r\necho [%1] [%2] [%~3]\r\nexit /b 7\r\n"));
    wchar_t saved[4096];
    DWORD n = GetEnvironmentVariableW(L"PATH", saved, 4096);
    std::wstring path = std::wstring(dir.begin(), dir.end()) + L";" + (n ? saved : L"");
    SetEnvironmentVariableW(L"PATH", path.c_str());
    // The name has no extension, so the search itself has to come up with fakenpm.cmd.
    auto r = platform::runCapturingStdout("fakenpm", {"view", "@vl-ai/velmo-skill", "two words"}, 30);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->output, "[view] [@vl-ai/velmo-skill] [two words]\r\n");
    EXPECT_EQ(r->exitCode, 7);
    // The command interpreter would expand %PATH% inside any quoting, and a
    // script that turns on delayed expansion !PATH! in its %1.
    for (const char* word : {"%PATH%", "!PATH!"}) {
        auto bad = platform::runCapturingStdout("fakenpm", {word}, 30);
        ASSERT_FALSE(bad.ok()) << word;
        EXPECT_EQ(bad.error().message(), std::string("exec: \"fakenpm\": argument not safe for a batch file: ") + word);
    }
    // The interpreter itself, found as "cmd", runs the text after /c.
    auto c = platform::runCapturingAll("cmd", {"/c", "echo hello world&& exit 4"});
    ASSERT_TRUE(c.ok()) << c.error().message();
    // There is no space before && because echo would print it. Status 4 shows that && arrived as
    // an operator and the second command ran.
    EXPECT_EQ(c->output, "hello world\r\n");
    EXPECT_EQ(c->exitCode, 4);
    SetEnvironmentVariableW(L"PATH", saved);
}

// Its own path is part of the interpreter's line too.
TEST_F(ProcessInFolderWin, BatchFileInAFolderNamedWithPercentIsRefused) {
    // A legal folder name, yet the interpreter would replace the %PATH% in it and look for a
    // different file. The argument "view" is harmless, so the refusal can only come from the path.
    std::string folder = at("100%PATH%");
    ASSERT_TRUE(platform::makeDirs(folder));
    std::string script = platform::joinPath({folder, "fakenpm.cmd"});
    ASSERT_TRUE(platform::writeFile(script, "@echo ran\r\n"));
    auto r = platform::runCapturingStdout(script, {"view"}, 30);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "exec: \"" + script + "\": batch file path not safe for the interpreter: " + script);
}

// Where the registry turns on delayed expansion for every interpreter, the
// text it runs still keeps its ! letters: a profile folder may hold them.
// Wine's cmd ignores that registry value (only /v:on turns the expansion
// on), so there this shows only that the text arrives whole.
TEST_F(ProcessInFolderWin, InterpreterTextKeepsExclamationMarks) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Command Processor", 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before;
    // Remembers whether the value existed at all, since a missing value has to be deleted again
    // afterwards, not written back as 0.
    bool had = RegQueryValueExW(key, L"DelayedExpansion", nullptr, nullptr, reinterpret_cast<BYTE*>(&before),
                                &size) == ERROR_SUCCESS;
    DWORD on = 1;
    RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    // Gives the name a value, so that an expansion would show: the output would then be
    // C:\Users\aexpandedb.
    SetEnvironmentVariableW(L"VELMO_BANG", L"expanded");
    auto shell = platform::shellCommand("echo C:\\Users\\a!VELMO_BANG!b");
    auto r = platform::runCapturingAll(shell.program, shell.args);
    // The cleanup comes before the assertions on the result, because a failed ASSERT leaves the
    // test at once and the registry value would outlast this process.
    SetEnvironmentVariableW(L"VELMO_BANG", nullptr);
    if (had) {
        RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before), sizeof before);
    } else {
        RegDeleteValueW(key, L"DelayedExpansion");
    }
    RegCloseKey(key);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->output, "C:\\Users\\a!VELMO_BANG!b\r\n");
}

TEST_F(ProcessInFolderWin, TimeLimitEndsTheWholeTree) {
    std::string pidFile = at("grandchild.pid");
    auto start = std::chrono::steady_clock::now();
    auto r = platform::runCapturingStdout(childExe(), {"tree", pidFile}, 2);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    // Well above the limit of 2 seconds, to leave room for a slow machine.
    EXPECT_LT(took, std::chrono::seconds(15));
    auto pid = platform::readFile(pidFile);
    ASSERT_TRUE(pid.ok());
    // No handle usually means the process is already gone, which is what the test wants. Otherwise
    // the wait allows for a termination that is still under way.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(*pid)));
    if (h != nullptr) {
        EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0) << "the grandchild was killed too";
        CloseHandle(h);
    }
}

// A process outside the job holds the output and never stops writing, as
// when putting the child in the job failed. The reads that never end must
// not hold the time limit off. This test process is that writer: the child
// lends it its standard output.
TEST_F(ProcessInFolderWin, TimeLimitHoldsAgainstAWriterOutsideTheJob) {
    struct Shared {
        std::string handleFile;
        // Stays empty until the calling thread stores its result. The test reads it only after
        // waiting for that thread, so it needs no lock.
        std::optional<velmo::Result<platform::ProcessOutput>> result;
    } shared{at("lent.handle"), std::nullopt};
    HANDLE writer = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* sh = static_cast<Shared*>(p);
            HANDLE lent = nullptr;
            // Waits up to about 20 seconds (1000 times 20 ms) for the child to write the handle's
            // number; an empty file counts as not written yet.
            for (int i = 0; i < 1000 && lent == nullptr; ++i, Sleep(20)) {
                auto text = platform::readFile(sh->handleFile);
                if (text.ok() && !text->empty()) lent = reinterpret_cast<HANDLE>(std::stoull(*text));
            }
            if (lent == nullptr) return 1;
            const std::string chunk(4096, 'x');
            DWORD n;
            // Until the reader closes its end of the pipe.
            while (WriteFile(lent, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {}
            CloseHandle(lent);
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_NE(writer, nullptr);
    // The call gets its own thread so that a run that never returns fails the wait below after 60
    // seconds instead of hanging the whole test program.
    HANDLE call = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* sh = static_cast<Shared*>(p);
            // The child gets this process's id, so that the handle it lends is one the writer
            // thread can use here.
            sh->result = platform::runCapturingStdout(
                childExe(), {"lend", std::to_string(GetCurrentProcessId()), sh->handleFile}, 2, 1 << 20);
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(WaitForSingleObject(call, 60000), WAIT_OBJECT_0) << "the run outlived its time limit";
    ASSERT_TRUE(shared.result.has_value());
    ASSERT_FALSE(shared.result->ok());
    // The exact text shows that the time limit ended the run and not some other failure.
    EXPECT_EQ(shared.result->error().message(), childExe() + ": killed after 2 seconds");
    EXPECT_EQ(WaitForSingleObject(writer, 10000), WAIT_OBJECT_0) << "the pipe was closed after the time limit";
    CloseHandle(call);
    CloseHandle(writer);
}

TEST(ProcessWin, SettingsReplaceAVariableOfTheirNameInAnyCase) {
    ::SetEnvironmentVariableW(L"VELMO_TEST_SETTING", L"old");
    // Windows compares variable names without regard to case, so the lower-case setting has to
    // take the place of the inherited "old" and not stand beside it.
    auto r = platform::runCapturingStdout(childExe(), {"env", "VELMO_TEST_SETTING"}, 30, 1024, 0, "",
                                          {"velmo_test_setting=new"});
    ::SetEnvironmentVariableW(L"VELMO_TEST_SETTING", nullptr);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->output, "[new]\n");
    // The rest of the environment still reaches the child.
    auto kept = platform::runCapturingStdout(childExe(), {"env", "NoDefaultCurrentDirectoryInExePath"}, 30, 1024, 0,
                                             "", {"VELMO_TEST_SETTING=x"});
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_EQ(kept->output, "[1]\n");
}

TEST(ProcessWin, ChildrenSkipTheCurrentFolderInTheirOwnLookups) {
    // No setting is passed, so the child must get this variable by default. Windows goes by its
    // presence when deciding whether a program lookup includes the current folder.
    auto r = platform::runCapturingStdout(childExe(), {"env", "NoDefaultCurrentDirectoryInExePath"}, 30);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->output, "[1]\n");
}

}  // namespace
