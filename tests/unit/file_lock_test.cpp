#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs/file_lock.h"
#include "test_home.h"

namespace {

TEST(FileLockTest, HeldByOneAtATimeAndFreedWithItsHolder) {
    TempDir tmp;
    std::string path = tmp.path("update.lock");
    auto first = platform::lockFile(path, false);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_TRUE(*first);
    // Another open of the file, as another process would make it.
    auto second = platform::lockFile(path, false);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(*second);
    *first = platform::FileLock();
    EXPECT_TRUE(*platform::lockFile(path, false));

    // A holder that ends without letting go (as a crash would) leaves it
    // free: the child takes it and exits.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto held = platform::lockFile(path, false);
        ::_exit(held.ok() && *held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto after = platform::lockFile(path, false);
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(*after);
}

TEST(FileLockTest, RefusesALinkAndAFolder) {
    TempDir tmp;
    std::string target = tmp.path("elsewhere");
    std::string link = tmp.path("update.lock");
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(platform::lockFile(link, false).ok());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(platform::lockFile(tmp.dir(), false).ok());
}

}  // namespace
