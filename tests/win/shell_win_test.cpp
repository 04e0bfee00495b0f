// The command line the update runs through the Windows command interpreter.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/process/shell.h"
#include "platform/utf16_win.h"
#include "win_test_support.h"

namespace {

using ShellWin = wintest::TempDir;

TEST_F(ShellWin, UpdateCommandNamesTheProgramOnThePathAbsolutely) {
    ASSERT_TRUE(platform::writeFile(at("npm.cmd"), "@echo off\r\n"));
    wchar_t saved[4096];
    DWORD n = GetEnvironmentVariableW(L"PATH", saved, 4096);
    // Relative entries stand ahead of the folder that holds npm.cmd, and the program must still
    // come out as an absolute path.
    std::wstring path = L".;relative;" + platform::win::widen(dir) + L";" + (n ? saved : L"");
    SetEnvironmentVariableW(L"PATH", path.c_str());
    auto shell = platform::shellCommand("npm install -g @vl-ai/velmo-skill@latest");
    // Can be restored already, since the command is only built here and never run.
    SetEnvironmentVariableW(L"PATH", saved);
    wchar_t system[MAX_PATH];
    UINT len = GetSystemDirectoryW(system, MAX_PATH);
    // The interpreter is expected from the system folder, whatever PATH says.
    EXPECT_EQ(shell.program, platform::win::narrow(std::wstring(system, len)) + "\\cmd.exe");
    std::string text = "\"";
    text += at("npm.cmd");
    text += "\" install -g @vl-ai/velmo-skill@latest";
    // /d skips the registry's AutoRun commands, and /v:off overrides a registry setting that turns
    // delayed expansion on.
    EXPECT_EQ(shell.args, (std::vector<std::string>{"/d", "/v:off", "/s", "/c", text}));
}

}  // namespace
