// The lock that lets one update run at a time.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "win_test_support.h"

namespace {

using FileLockWin = wintest::TempDir;

TEST_F(FileLockWin, FileLockIsHeldByOneHandleAtATime) {
    auto first = platform::lockFile(at("update.lock"), false);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_TRUE(*first);
    auto second = platform::lockFile(at("update.lock"), false);
    // A lock held elsewhere is not an error: the call succeeds with a lock that tests false.
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_FALSE(*second);
    *first = platform::FileLock();
    // Assigning an empty FileLock over the first let go of its handle, so the same path can be
    // locked again.
    auto third = platform::lockFile(at("update.lock"), false);
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(*third);
    // A folder can't be locked, and that is an error, unlike a busy lock.
    EXPECT_FALSE(platform::lockFile(dir, false).ok());

    // Under a profile path beyond MAX_PATH, as every state file.
    std::string deep = dir;
    // Ten names of 30 characters, each with a separator, add 310, which passes MAX_PATH (260)
    // however short dir is.
    for (int i = 0; i < 10; ++i) deep = platform::joinPath({deep, std::string(30, static_cast<char>('a' + i))});
    ASSERT_TRUE(platform::makeDirs(deep));
    auto longPath = platform::lockFile(platform::joinPath({deep, "update.lock"}), false);
    ASSERT_TRUE(longPath.ok()) << longPath.error().message();
    EXPECT_TRUE(*longPath);
}

}  // namespace
