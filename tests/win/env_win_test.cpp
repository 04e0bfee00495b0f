// The environment and the facts of the machine and the running process.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

using platform::FileKind;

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

// Without an absolute USERPROFILE the home is the profile folder the system
// keeps for the account, never a folder relative to the current one.
TEST(EnvWin, HomeFolderFallsBackToTheSystemsProfileFolder) {
    wchar_t saved[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"USERPROFILE", saved, MAX_PATH);
    auto account = platform::accountHomeFolder();
    ASSERT_TRUE(account.ok()) << account.error().message();
    EXPECT_TRUE(platform::isAbsolutePath(*account)) << *account;
    for (const wchar_t* profile : {static_cast<const wchar_t*>(nullptr), L"", L"relative", L"C:relative"}) {
        SetEnvironmentVariableW(L"USERPROFILE", profile);
        EXPECT_EQ(platform::homeFolder().value(), *account);
    }
    SetEnvironmentVariableW(L"USERPROFILE", L"D:\\Profiles\\ann");
    EXPECT_EQ(platform::homeFolder().value(), "D:\\Profiles\\ann");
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

}  // namespace
