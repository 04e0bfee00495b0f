#pragma once
// What the tests of the Windows halves share: the folder they run from, the
// test child beside them, whether wine answers, and a fresh folder per test.
// They run under wine by scripts/test-windows.sh.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/env.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace wintest {

inline std::string exeDir() {
    auto exe = platform::executablePath();
    EXPECT_TRUE(exe.ok());
    return platform::dirName(*exe);
}

// Wine's answers differ from Windows' where a test says so.
inline bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

inline std::string childExe() { return platform::joinPath({exeDir(), "win-test-child.exe"}); }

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
        ASSERT_TRUE(platform::makeDirs(dir));
    }
    std::string at(const std::string& name) const { return platform::joinPath({dir, name}); }
    std::string dir;
};

}  // namespace wintest
