// Files that another process holds open while this one replaces them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/fs/fs.h"
#include "platform/fs/held_file_win.h"
#include "platform/fs/path.h"
#include "platform/utf16_win.h"
#include "win_test_support.h"

namespace {

using wintest::underWine;
using HeldFileWin = wintest::TempDir;

TEST_F(HeldFileWin, ReplaceWhileOthersHoldTheFile) {
    std::string f = at("auth.json");
    ASSERT_TRUE(platform::writeFileAtomic(f, "old"));
    // A reader that shares deletion, as this program's own readFile does,
    // is no obstacle to the rename with POSIX semantics. Wine 8 answers that
    // rename with "invalid parameter" and, like Windows, refuses the plain
    // rename over an open file, so there this part cannot be shown.
    if (!underWine()) {
        HANDLE reader = CreateFileW(platform::win::widen(f).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(platform::writeFileAtomic(f, "new"));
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
    EXPECT_TRUE(platform::writeFileAtomic(f, "newer"));
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    EXPECT_EQ(platform::readFile(f).value(), "newer");
    EXPECT_EQ(platform::listDir(dir).value().size(), 1u) << "no temporary file stays behind";
}

// A scanner holding a fresh file without delete sharing: a rename waits for
// it to let go, and fails with its error when it holds on too long.
TEST_F(HeldFileWin, RenameWaitsForAFileHeldByAnother) {
    struct Case {
        DWORD holdMillis;
        DWORD want;
    };
    for (const Case& c : {Case{300, ERROR_SUCCESS}, Case{3000, ERROR_SHARING_VIOLATION}}) {
        std::wstring from = platform::win::widePath(at("copy.old")), to = platform::win::widePath(at("velmo-cli.exe"));
        ASSERT_TRUE(platform::writeFile(at("copy.old"), "program"));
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
        ASSERT_TRUE(platform::removeFile(at(c.want == ERROR_SUCCESS ? "velmo-cli.exe" : "copy.old")));
    }
}

}  // namespace
