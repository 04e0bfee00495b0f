// The Windows halves of the platform layer, run under wine by
// scripts/test-windows.sh.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/console/console_text_win.h"
#include "platform/fs/held_file_win.h"
#include "platform/process/process.h"
#include "platform/self_update/self_update.h"
#include "platform/utf16_win.h"
#include "platform/process/shell.h"

namespace {

using platform::FileKind;

std::string exeDir() {
    auto exe = platform::executablePath();
    EXPECT_TRUE(exe.ok());
    return platform::dirName(*exe);
}

// Wine's answers differ from Windows' where a test says so.
bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string childExe() { return platform::joinPath({exeDir(), "win-test-child.exe"}); }

// A fresh folder under the temp folder for one test.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine hands out the same process ids on every fresh server, so the
        // id alone would meet an earlier run's folder: the clock tells runs apart.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        dir = platform::joinPath({platform::tempDir(), "velmo-win-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                           std::to_string(now.QuadPart) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name()});
        ASSERT_FALSE(platform::makeDirs(dir).has_value());
    }
    std::string at(const std::string& name) const { return platform::joinPath({dir, name}); }
    std::string dir;
};

TEST(EnvWin, UnsetAndEmptyDiffer) {
    SetEnvironmentVariableW(L"VELMO_T_EMPTY", L"");
    SetEnvironmentVariableW(L"VELMO_T_UNSET", nullptr);
    SetEnvironmentVariableW(L"VELMO_T_TEXT", L"gr\u00fc\u00df");
    EXPECT_EQ(platform::getEnv("VELMO_T_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(platform::getEnv("VELMO_T_UNSET"), std::nullopt);
    EXPECT_EQ(platform::getEnv("VELMO_T_TEXT"), std::optional<std::string>("gr\xc3\xbc\xc3\x9f"));
}

TEST(EnvWin, HomeIsUserProfileOnly) {
    wchar_t saved[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"USERPROFILE", saved, MAX_PATH);
    SetEnvironmentVariableW(L"USERPROFILE", L"");
    SetEnvironmentVariableW(L"HOME", L"C:\\elsewhere");
    auto home = platform::userHomeDir();
    ASSERT_FALSE(home.ok());
    EXPECT_EQ(home.error().message(), "%USERPROFILE% is not defined");
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\z\u00e9");
    EXPECT_EQ(platform::userHomeDir().value(), "C:\\Users\\z\xc3\xa9");
    SetEnvironmentVariableW(L"USERPROFILE", n ? saved : nullptr);
}

TEST(EnvWin, MachineAndProcessFacts) {
    std::string tmp = platform::tempDir();
    ASSERT_FALSE(tmp.empty());
    EXPECT_NE(tmp.back(), '\\');
    EXPECT_EQ(platform::statPath(tmp).value(), FileKind::Directory);
    EXPECT_FALSE(platform::hostName().empty());
    auto exe = platform::executablePath();
    ASSERT_TRUE(exe.ok());
    EXPECT_EQ(platform::baseName(*exe), "velmo_win_tests.exe");
    auto real = platform::resolveSymlinks(*exe);
    ASSERT_TRUE(real.ok()) << real.error().message();
    EXPECT_FALSE(real->starts_with("\\\\?\\")) << *real;
    EXPECT_EQ(platform::baseName(*real), "velmo_win_tests.exe");
    EXPECT_FALSE(platform::resolveSymlinks(*exe + ".missing").ok());
    // A program started from Unix has no Windows parent under wine; where
    // there is one, it has a name.
    if (auto parent = platform::parentProcessName()) {
        EXPECT_FALSE(parent->empty());
    }
}

TEST(CryptoWin, Md5) {
    EXPECT_EQ(platform::md5Hex("").value(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(platform::md5Hex("abc").value(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(platform::md5Hex(std::string(1000000, 'a')).value(), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(ClockWin, NowAndLocalTimeAgree) {
    std::int64_t now = platform::nowUnixNanos();
    std::int64_t sys = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_LT(std::llabs(now - sys), 2000000000LL);
    // 2026-06-10T14:30:05.1234567Z
    const std::int64_t t = 1781101805123456700LL;
    platform::LocalTime lt = platform::toLocalTime(t);
    EXPECT_EQ(lt.nanosecond, 123456700);
    EXPECT_EQ(lt.second, 5);
    // The wall-clock fields minus the offset give back the instant.
    std::int64_t localSecs = ((lt.hour * 60LL + lt.minute) * 60 + lt.second) - lt.offsetSeconds;
    std::int64_t dayShift = lt.day == 10 ? 0 : (lt.day == 11 ? 86400 : -86400);
    EXPECT_EQ(lt.year, 2026);
    EXPECT_EQ(lt.month, 6);
    EXPECT_EQ(localSecs + dayShift, (14 * 60 + 30) * 60 + 5);
    platform::LocalTime before = platform::toLocalTime(-1);
    EXPECT_EQ(before.nanosecond, 999999999);
}

TEST_F(TempDir, ReadWriteAndReplace) {
    std::string f = at("state.json");
    ASSERT_FALSE(platform::writeFileAtomic(f, "one\n").has_value());
    ASSERT_FALSE(platform::writeFileAtomic(f, "two\nlines").has_value());
    EXPECT_EQ(platform::readFile(f).value(), "two\nlines");
    auto entries = platform::listDir(dir).value();
    ASSERT_EQ(entries.size(), 1u) << "no temporary file is left behind";
    EXPECT_EQ(entries[0].name, "state.json");

    std::string g = at("plain.txt");
    ASSERT_FALSE(platform::writeFile(g, "long text here").has_value());
    ASSERT_FALSE(platform::writeFile(g, "short").has_value());
    EXPECT_EQ(platform::readFile(g).value(), "short");
    ASSERT_FALSE(platform::removeFile(g).has_value());
    EXPECT_EQ(platform::statPath(g).value(), FileKind::Missing);
}

TEST_F(TempDir, ErrorsNameOperationPathAndReason) {
    std::string missing = at("missing.json");
    EXPECT_EQ(platform::readFile(missing).error().message(), "open " + missing + ": no such file or directory");
    EXPECT_EQ(platform::removeFile(missing)->message(), "remove " + missing + ": no such file or directory");
    std::string sub = at("SKILL.md");
    ASSERT_FALSE(platform::makeDirs(sub).has_value());
    EXPECT_EQ(platform::readFile(sub).error().message(), "read " + sub + ": is a directory");
    EXPECT_EQ(platform::writeFile(sub, "x")->message(), "open " + sub + ": is a directory");
    std::string file = at("file");
    ASSERT_FALSE(platform::writeFile(file, "x").has_value());
    auto err = platform::makeDirs(platform::joinPath({file, "below"}));
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), "mkdir " + file + ": not a directory");
    EXPECT_EQ(platform::statPath(platform::joinPath({dir, "no", "such", "x"})).value(), FileKind::Missing);
}

TEST_F(TempDir, MakeDirsAndListing) {
    ASSERT_FALSE(platform::makeDirs(at("a/b/c")).has_value());
    ASSERT_FALSE(platform::makeDirs(at("a/b/c")).has_value());
    EXPECT_EQ(platform::statPath(at("a\\b\\c")).value(), FileKind::Directory);
    for (const char* name : {"b.txt", "Z.txt", "\xc3\xa9t\xc3\xa9.txt", "a0.txt"}) {
        ASSERT_FALSE(platform::writeFile(at(name), name).has_value());
    }
    auto entries = platform::listDir(dir).value();
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name + (e.isDirectory ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Z.txt", "a/", "a0.txt", "b.txt", "\xc3\xa9t\xc3\xa9.txt"}));
    EXPECT_EQ(platform::readFile(at("\xc3\xa9t\xc3\xa9.txt")).value(), "\xc3\xa9t\xc3\xa9.txt");
    EXPECT_EQ(platform::lstatPath(at("a")).value(), FileKind::Directory);
    EXPECT_EQ(platform::lstatPath(at("b.txt")).value(), FileKind::File);
    EXPECT_FALSE(platform::listDir(at("b.txt")).ok());
    EXPECT_FALSE(platform::listDir(at("nothing")).ok());
}

TEST_F(TempDir, NewFoldersGetTheirOwnAccessList) {
    std::string made = platform::joinPath({dir, ".config", "velmo-cli"});
    ASSERT_FALSE(platform::makeDirs(made, 0755).has_value());
    // Wine 8 keeps only the Unix mode of a new folder and answers every
    // query with a default list of two entries.
    if (underWine()) GTEST_SKIP() << "wine does not keep a folder's access list";
    for (const std::string& folder : {platform::dirName(made), made}) {
        DWORD size = 0;
        GetFileSecurityW(platform::win::widen(folder).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
        std::vector<unsigned char> buf(size);
        ASSERT_TRUE(GetFileSecurityW(platform::win::widen(folder).c_str(), DACL_SECURITY_INFORMATION, buf.data(), size,
                                     &size));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(buf.data(), &control, &revision));
        EXPECT_NE(control & SE_DACL_PROTECTED, 0) << folder << ": nothing inherited from the folder above";
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(buf.data(), &present, &acl, &defaulted));
        ASSERT_TRUE(present && acl != nullptr);
        EXPECT_EQ(acl->AceCount, 3) << "the user, SYSTEM and the Administrators";
    }
}

TEST(PathWin, LongPathsTakeTheDeviceForm) {
    const std::string tail(260, 'a');
    EXPECT_EQ(platform::win::widePath("C:/x/" + tail), platform::win::widen("\\\\?\\C:\\x\\" + tail));
    EXPECT_EQ(platform::win::widePath("\\\\srv\\share\\" + tail),
              platform::win::widen("\\\\?\\UNC\\srv\\share\\" + tail));
    EXPECT_EQ(platform::win::widePath("\\\\srv\\share\\short"), L"\\\\srv\\share\\short");
    EXPECT_EQ(platform::win::widePath("\\\\?\\C:\\" + tail), platform::win::widen("\\\\?\\C:\\" + tail));
}

TEST_F(TempDir, PathsBeyondMaxPath) {
    std::string deep = dir;
    for (int i = 0; i < 12; ++i) deep = platform::joinPath({deep, std::string(30, static_cast<char>('a' + i))});
    ASSERT_GT(deep.size(), 300u);
    ASSERT_FALSE(platform::makeDirs(deep).has_value());
    std::string f = platform::joinPath({deep, "device.json"});
    ASSERT_FALSE(platform::writeFileAtomic(f, "{}").has_value());
    EXPECT_EQ(platform::readFile(f).value(), "{}");
}

// The temporary name, about 40 characters longer than the target, takes the
// form that lifts MAX_PATH when it needs it, even where the target does not.
// Wine accepts long paths without that form, so there this shows only that
// the write succeeds.
TEST_F(TempDir, TargetsJustUnderMaxPath) {
    for (size_t length : {230u, 240u, 247u, 255u}) {
        std::string f = dir + "\\";
        f += std::string(length - f.size(), 'n');
        ASSERT_EQ(f.size(), length);
        EXPECT_FALSE(platform::writeFileAtomic(f, "{}").has_value()) << length;
        EXPECT_EQ(platform::readFile(f).value(), "{}") << length;
        EXPECT_FALSE(platform::removeFile(f).has_value()) << length;
    }
}

// A read-only file is replaced like any other, and the new one has the mode
// asked for. Windows refuses to rename over a read-only file unless told to
// ignore the attribute; wine 8 refuses the rename with flags and lets the
// rename by name replace a read-only file, so there this shows only the
// outcome, not the fault.
TEST_F(TempDir, ReadOnlyTargetIsReplaced) {
    std::string f = at("auth.json");
    ASSERT_FALSE(platform::writeFileAtomic(f, "old", 0400).has_value());
    ASSERT_NE(GetFileAttributesW(platform::win::widePath(f).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_FALSE(platform::writeFileAtomic(f, "new", 0600).has_value());
    EXPECT_EQ(platform::readFile(f).value(), "new");
    EXPECT_EQ(GetFileAttributesW(platform::win::widePath(f).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(platform::listDir(dir).value().size(), 1u) << "no temporary file stays behind";
}

TEST(ProcessWin, ArgumentsArriveIntact) {
    const std::vector<std::string> args = {"args", "plain", "two words", "", "q\"uote", "back\\slash\\",
                                           "tail\\\"", "gr\xc3\xbc\xc3\x9f \xe2\x86\x92 \xf0\x9f\x86\x95", "&|<>^%"};
    auto r = platform::runCapturingStdout(childExe(), args, 30);
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::string want;
    for (size_t i = 1; i < args.size(); ++i) want += "[" + args[i] + "]\n";
    EXPECT_EQ(r->output, want);
    EXPECT_EQ(r->exitCode, 0);
}

TEST(ProcessWin, ExitStatusAndMergedOutput) {
    auto r = platform::runCapturingAll(childExe(), {"exit", "5"});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->exitCode, 5);
    auto m = platform::runCapturingAll(childExe(), {"mixed"});
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->output, "out 1\nerr 1\nout 2\n");
    auto s = platform::runCapturingStdout(childExe(), {"mixed"}, 30);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->output, "out 1\nout 2\n") << "standard error is discarded";
    EXPECT_EQ(s->errorOutput, "");
    auto e = platform::runCapturingStdout(childExe(), {"mixed"}, 30, 1024, 4);
    ASSERT_TRUE(e.ok()) << e.error().message();
    EXPECT_EQ(e->output, "out 1\nout 2\n");
    EXPECT_EQ(e->errorOutput, "err ") << "standard error kept apart, up to its bound";
}

TEST(ProcessWin, NotFoundOnThePath) {
    auto r = platform::runCapturingStdout("velmo-no-such-program", {"view"}, 5);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "start velmo-no-such-program: not found in PATH");
    std::string partial = "stale";
    auto a = platform::runCapturingAll("velmo-no-such-program", {}, &partial);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(partial, "");
}

TEST_F(TempDir, BatchFilesThroughTheSearchPath) {
    ASSERT_FALSE(platform::writeFile(at("fakenpm.cmd"), "@echo off\r\necho [%1] [%2] [%~3]\r\nexit /b 7\r\n").has_value());
    wchar_t saved[4096];
    DWORD n = GetEnvironmentVariableW(L"PATH", saved, 4096);
    std::wstring path = std::wstring(dir.begin(), dir.end()) + L";" + (n ? saved : L"");
    SetEnvironmentVariableW(L"PATH", path.c_str());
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
    EXPECT_EQ(c->output, "hello world\r\n");
    EXPECT_EQ(c->exitCode, 4);
    SetEnvironmentVariableW(L"PATH", saved);
}

// Its own path is part of the interpreter's line too.
TEST_F(TempDir, BatchFileInAFolderNamedWithPercentIsRefused) {
    std::string folder = at("100%PATH%");
    ASSERT_FALSE(platform::makeDirs(folder).has_value());
    std::string script = platform::joinPath({folder, "fakenpm.cmd"});
    ASSERT_FALSE(platform::writeFile(script, "@echo ran\r\n").has_value());
    auto r = platform::runCapturingStdout(script, {"view"}, 30);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "exec: \"" + script + "\": batch file path not safe for the interpreter: " + script);
}

// Where the registry turns on delayed expansion for every interpreter, the
// text it runs still keeps its ! letters: a profile folder may hold them.
// Wine's cmd ignores that registry value (only /v:on turns the expansion
// on), so there this shows only that the text arrives whole.
TEST_F(TempDir, InterpreterTextKeepsExclamationMarks) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Command Processor", 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before;
    bool had = RegQueryValueExW(key, L"DelayedExpansion", nullptr, nullptr, reinterpret_cast<BYTE*>(&before),
                                &size) == ERROR_SUCCESS;
    DWORD on = 1;
    RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    SetEnvironmentVariableW(L"VELMO_BANG", L"expanded");
    auto shell = platform::shellCommand("echo C:\\Users\\a!VELMO_BANG!b");
    auto r = platform::runCapturingAll(shell.program, shell.args);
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

TEST_F(TempDir, TimeLimitEndsTheWholeTree) {
    std::string pidFile = at("grandchild.pid");
    auto start = std::chrono::steady_clock::now();
    auto r = platform::runCapturingStdout(childExe(), {"tree", pidFile}, 2);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_LT(took, std::chrono::seconds(15));
    auto pid = platform::readFile(pidFile);
    ASSERT_TRUE(pid.ok());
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
TEST_F(TempDir, TimeLimitHoldsAgainstAWriterOutsideTheJob) {
    struct Shared {
        std::string handleFile;
        std::optional<velmo::Result<platform::ProcessOutput>> result;
    } shared{at("lent.handle"), std::nullopt};
    HANDLE writer = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* sh = static_cast<Shared*>(p);
            HANDLE lent = nullptr;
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
    HANDLE call = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* sh = static_cast<Shared*>(p);
            sh->result = platform::runCapturingStdout(
                childExe(), {"lend", std::to_string(GetCurrentProcessId()), sh->handleFile}, 2, 1 << 20);
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(WaitForSingleObject(call, 60000), WAIT_OBJECT_0) << "the run outlived its time limit";
    ASSERT_TRUE(shared.result.has_value());
    ASSERT_FALSE(shared.result->ok());
    EXPECT_EQ(shared.result->error().message(), childExe() + ": killed after 2 seconds");
    EXPECT_EQ(WaitForSingleObject(writer, 10000), WAIT_OBJECT_0) << "the pipe was closed after the time limit";
    CloseHandle(call);
    CloseHandle(writer);
}

TEST(ConsoleWin, CommandLineSplitByTheRuntimesRules) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> words;
    };
    const Case cases[] = {
        {L"velmo-cli.exe", {L"velmo-cli.exe"}},
        {L"\"C:\\Program Files\\v\\velmo-cli.exe\" version", {L"C:\\Program Files\\v\\velmo-cli.exe", L"version"}},
        // The program name takes backslashes as they are.
        {L"\"C:\\v dir\\\" a\\", {L"C:\\v dir\\", L"a\\"}},
        {L"x  a\tb   ", {L"x", L"a", L"b"}},
        {L"x \"two words\" \"\" tail", {L"x", L"two words", L"", L"tail"}},
        {L"x a\\\\b a\\\"b", {L"x", L"a\\\\b", L"a\"b"}},
        {L"x a\\\\\\\"b \"c\\\\\" d\\\\\\\\\"e f\"", {L"x", L"a\\\"b", L"c\\", L"d\\\\e f"}},
        {L"x \"a\"\"b\" \"\"\"\"", {L"x", L"a\"b", L"\""}},
        {L"x ab\"c d\"e", {L"x", L"abc de"}},
        {L"x \"unclosed quote", {L"x", L"unclosed quote"}},
        {L"", {L""}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::win::splitCommandLine(c.line), c.words) << "line: [" << platform::win::narrow(c.line) << "]";
}

TEST(ConsoleWin, Utf8SplitAcrossWritesIsHeldBack) {
    // ✓ (3 bytes), → (3 bytes), 🆕 (4 bytes, a surrogate pair).
    const std::string text = "\xe2\x9c\x93 \xe2\x86\x92 \xf0\x9f\x86\x95!";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        platform::win::UTF8Decoder d;
        std::wstring out = d.feed(text.substr(0, cut));
        out += d.feed(text.substr(cut));
        out += d.finish();
        EXPECT_EQ(out, L"\u2713 \u2192 \U0001F195!") << "cut at " << cut;
    }
    platform::win::UTF8Decoder bad;
    EXPECT_EQ(bad.feed("a\xff" "b\xe2\x9c"), L"a\uFFFDb");
    EXPECT_EQ(bad.finish(), L"\uFFFD") << "a sequence the stream never finished";
}

TEST_F(TempDir, ReplaceWhileOthersHoldTheFile) {
    std::string f = at("auth.json");
    ASSERT_FALSE(platform::writeFileAtomic(f, "old").has_value());
    // A reader that shares deletion, as this program's own readFile does,
    // is no obstacle to the rename with POSIX semantics. Wine 8 answers that
    // rename with "invalid parameter" and, like Windows, refuses the plain
    // rename over an open file, so there this part cannot be shown.
    if (!underWine()) {
        HANDLE reader = CreateFileW(platform::win::widen(f).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(platform::writeFileAtomic(f, "new").has_value());
        CloseHandle(reader);
        EXPECT_EQ(platform::readFile(f).value(), "new");
    }

    // One that does not (a scanner) is waited for while it lets go soon.
    HANDLE scanner = CreateFileW(platform::win::widen(f).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
    HANDLE releaser = CreateThread(
        nullptr, 0, [](LPVOID h) -> DWORD { Sleep(300); CloseHandle(static_cast<HANDLE>(h)); return 0; }, scanner, 0,
        nullptr);
    EXPECT_FALSE(platform::writeFileAtomic(f, "newer").has_value());
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    EXPECT_EQ(platform::readFile(f).value(), "newer");
    EXPECT_EQ(platform::listDir(dir).value().size(), 1u) << "no temporary file stays behind";
}

// While the program is aside, a Ctrl+C or a closed console waits until it is
// back in order; wine refuses this test a console of its own, so that part
// cannot be shown here.
TEST_F(TempDir, RunningProgramStepsAsideAndBack) {
    std::string bin = platform::joinPath({dir, "prefix", "node_modules", "@vl-ai", "velmo-skill", "bin"});
    ASSERT_FALSE(platform::makeDirs(bin).has_value());
    std::string exe = platform::joinPath({bin, "velmo-cli.exe"});
    std::string prefix = platform::joinPath({dir, "prefix"});
    ASSERT_FALSE(platform::writeFile(exe, "old program").has_value());
    ASSERT_FALSE(platform::writeFile(platform::joinPath({prefix, "velmo-cli.cmd"}), "npm's shim").has_value());
    auto leftovers = [&] {
        std::vector<std::string> names;
        auto entries = platform::listDir(prefix);
        if (!entries.ok()) return names;
        for (const auto& e : *entries) {
            if (e.name.find(".old") != std::string::npos) names.push_back(e.name);
        }
        return names;
    };

    // The install failed: the program comes back. Until then a copy stands
    // in its place.
    auto moved = platform::stepAside(exe);
    ASSERT_TRUE(moved.ok()) << moved.error().message();
    EXPECT_EQ(platform::readFile(exe).value(), "old program");
    ASSERT_EQ(leftovers().size(), 1u);
    EXPECT_TRUE(leftovers()[0].starts_with("velmo-cli.exe.")) << leftovers()[0];
    EXPECT_EQ(platform::dirName(moved->aside), prefix) << "out of the package folder npm replaces";
    EXPECT_FALSE(platform::stepBack(*moved).has_value());
    EXPECT_EQ(platform::readFile(exe).value(), "old program");
    EXPECT_TRUE(leftovers().empty());

    // It failed after taking the package folder and the scope folder above
    // it: all of them come back.
    moved = platform::stepAside(exe);
    ASSERT_TRUE(moved.ok());
    ASSERT_FALSE(platform::removeFile(exe).has_value());
    for (std::string d = bin; d != platform::joinPath({prefix, "node_modules"}); d = platform::dirName(d)) {
        ASSERT_TRUE(RemoveDirectoryW(platform::win::widePath(d).c_str())) << d;
    }
    EXPECT_FALSE(platform::stepBack(*moved).has_value());
    EXPECT_EQ(platform::readFile(exe).value(), "old program");
    EXPECT_TRUE(leftovers().empty());

    // It succeeded, package folder and all: the old one stays aside until a
    // later start clears it, and only files of its own name go.
    moved = platform::stepAside(exe);
    ASSERT_TRUE(moved.ok());
    ASSERT_FALSE(platform::removeFile(exe).has_value());
    ASSERT_FALSE(platform::writeFile(exe, "new program").has_value());
    EXPECT_FALSE(platform::stepBack(*moved).has_value());
    EXPECT_EQ(platform::readFile(exe).value(), "new program");
    EXPECT_EQ(leftovers().size(), 1u);
    ASSERT_FALSE(platform::writeFile(platform::joinPath({prefix, "other.exe.1-2-3.old"}), "x").has_value());
    platform::removeStepAsideLeftovers(exe);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"other.exe.1-2-3.old"});
}

TEST_F(TempDir, UpdateCommandNamesTheProgramOnThePathAbsolutely) {
    ASSERT_FALSE(platform::writeFile(at("npm.cmd"), "@echo off\r\n").has_value());
    wchar_t saved[4096];
    DWORD n = GetEnvironmentVariableW(L"PATH", saved, 4096);
    std::wstring path = L".;relative;" + platform::win::widen(dir) + L";" + (n ? saved : L"");
    SetEnvironmentVariableW(L"PATH", path.c_str());
    auto shell = platform::shellCommand("npm install -g @vl-ai/velmo-skill@latest");
    SetEnvironmentVariableW(L"PATH", saved);
    wchar_t system[MAX_PATH];
    UINT len = GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(shell.program, platform::win::narrow(std::wstring(system, len)) + "\\cmd.exe");
    std::string text = "\"";
    text += at("npm.cmd");
    text += "\" install -g @vl-ai/velmo-skill@latest";
    EXPECT_EQ(shell.args, (std::vector<std::string>{"/d", "/v:off", "/s", "/c", text}));
}

TEST_F(TempDir, FileLockIsHeldByOneHandleAtATime) {
    auto first = platform::lockFile(at("update.lock"), false);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_TRUE(*first);
    auto second = platform::lockFile(at("update.lock"), false);
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_FALSE(*second);
    *first = platform::FileLock();
    auto third = platform::lockFile(at("update.lock"), false);
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(*third);
    EXPECT_FALSE(platform::lockFile(dir, false).ok());

    // Under a profile path beyond MAX_PATH, as every state file.
    std::string deep = dir;
    for (int i = 0; i < 10; ++i) deep = platform::joinPath({deep, std::string(30, static_cast<char>('a' + i))});
    ASSERT_FALSE(platform::makeDirs(deep).has_value());
    auto longPath = platform::lockFile(platform::joinPath({deep, "update.lock"}), false);
    ASSERT_TRUE(longPath.ok()) << longPath.error().message();
    EXPECT_TRUE(*longPath);
}

// A scanner holding a fresh file without delete sharing: a rename waits for
// it to let go, and fails with its error when it holds on too long.
TEST_F(TempDir, RenameWaitsForAFileHeldByAnother) {
    struct Case {
        DWORD holdMillis;
        DWORD want;
    };
    for (const Case& c : {Case{300, ERROR_SUCCESS}, Case{3000, ERROR_SHARING_VIOLATION}}) {
        std::wstring from = platform::win::widePath(at("copy.old")), to = platform::win::widePath(at("velmo-cli.exe"));
        ASSERT_FALSE(platform::writeFile(at("copy.old"), "program").has_value());
        HANDLE scanner = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
        struct Hold {
            HANDLE file;
            DWORD millis;
        } hold{scanner, c.holdMillis};
        HANDLE releaser = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* h = static_cast<Hold*>(p);
                Sleep(h->millis);
                CloseHandle(h->file);
                return 0;
            },
            &hold, 0, nullptr);
        EXPECT_EQ(platform::win::moveHeldFile(from, to, MOVEFILE_WRITE_THROUGH), c.want) << c.holdMillis;
        WaitForSingleObject(releaser, INFINITE);
        CloseHandle(releaser);
        EXPECT_EQ(platform::readFile(platform::win::narrow(c.want == ERROR_SUCCESS ? to : from)).value(), "program");
        ASSERT_FALSE(platform::removeFile(at(c.want == ERROR_SUCCESS ? "velmo-cli.exe" : "copy.old")).has_value());
    }
}

TEST(ProcessWin, SettingsReplaceAVariableOfTheirNameInAnyCase) {
    ::SetEnvironmentVariableW(L"VELMO_TEST_SETTING", L"old");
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
    auto r = platform::runCapturingStdout(childExe(), {"env", "NoDefaultCurrentDirectoryInExePath"}, 30);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->output, "[1]\n");
}

}  // namespace
