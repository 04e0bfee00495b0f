// The installer's careful file and folder operations: what they copy,
// in which order, with which modes, and the links they refuse to follow.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "platform/fs/fs.h"
#include "test_home.h"

namespace {

constexpr std::size_t kMax = 1 << 20;

// Each test works in a fresh folder; paths below are relative to it.
class FsTest : public ::testing::Test {
protected:
    std::string path(const std::string& rel) const { return temp.path(rel); }
    void file(const std::string& rel, const std::string& text) const { temp.file(rel, text); }
    void dir(const std::string& rel) const { temp.folder(rel); }
    std::string read(const std::string& rel) const { return temp.read(rel); }

    TempDir temp;
};

TEST_F(FsTest, DirExistsOnlyForFolders) {
    dir("d");
    file("f", "x");
    ASSERT_EQ(::symlink(path("d").c_str(), path("link").c_str()), 0);
    EXPECT_TRUE(platform::dirExists(path("d")));
    EXPECT_TRUE(platform::dirExists(path("link")));
    EXPECT_FALSE(platform::dirExists(path("f")));
    EXPECT_FALSE(platform::dirExists(path("missing")));
    EXPECT_FALSE(platform::dirExists(path("f/below")));
}

TEST_F(FsTest, CopyFileOverwritesWithMode0644) {
    file("src", "new");
    file("dst", "old text that is longer");
    ASSERT_TRUE(platform::copyFile(path("src"), path("dst"), kMax));
    EXPECT_EQ(read("dst"), "new");
    mode_t oldMask = ::umask(022);
    auto copied = platform::copyFile(path("src"), path("fresh"), kMax);
    ::umask(oldMask);
    ASSERT_TRUE(copied);
    struct stat st;
    ASSERT_EQ(::stat(path("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    copied = platform::copyFile(path("missing"), path("x"), kMax);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "open " + path("missing") + ": no such file or directory");
    dir("folder");
    copied = platform::copyFile(path("folder"), path("x"), kMax);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "read " + path("folder") + ": is a directory");
}

TEST_F(FsTest, CopyDirGoesInByteOrderDepthFirstAndStopsAtTheFirstError) {
    file("src/B.md", "B");
    file("src/a/z.md", "z");
    file("src/a/sub/deep.md", "deep");
    file("src/b.md", "b");
    file("src/c.md", "c");
    // b.md cannot be written: a folder of that name is in the way.
    dir("dst/b.md");
    file("dst/extra.md", "kept");

    auto copied = platform::copyDir(path("src"), path("dst"), kMax);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "rename " + path("dst/b.md") + ": is a directory");
    // "B.md" < "a" < "b.md" < "c.md": everything before b.md, a's whole
    // tree included, was copied and stays; c.md was not reached.
    EXPECT_EQ(read("dst/B.md"), "B");
    EXPECT_EQ(read("dst/a/z.md"), "z");
    EXPECT_EQ(read("dst/a/sub/deep.md"), "deep");
    EXPECT_EQ(platform::statPath(path("dst/c.md")).value(), platform::FileKind::Missing);
    EXPECT_EQ(read("dst/extra.md"), "kept");

    // Once the way is clear, a second copy overwrites and completes.
    ASSERT_EQ(::rmdir(path("dst/b.md").c_str()), 0);
    file("src/B.md", "B2");
    ASSERT_TRUE(platform::copyDir(path("src"), path("dst"), kMax));
    EXPECT_EQ(read("dst/B.md"), "B2");
    EXPECT_EQ(read("dst/c.md"), "c");
    EXPECT_EQ(read("dst/extra.md"), "kept");

    copied = platform::copyDir(path("nothing"), path("dst2"), kMax);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "open " + path("nothing") + ": no such file or directory");
}

// The source may hold a link to a private file or a FIFO; the destination
// may hold links planted to redirect the writes. Neither is ever followed.
TEST_F(FsTest, NoLinkIsFollowedAndOnlyPlainFilesAreCopied) {
    file("outside/secret", "private");
    ASSERT_EQ(::chmod(path("outside/secret").c_str(), 0600), 0);
    file("src/a.md", "a");
    ASSERT_EQ(::symlink(path("outside/secret").c_str(), path("src/b.md").c_str()), 0);
    auto copied = platform::copyDir(path("src"), path("dst"), kMax);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "read " + path("src/b.md") + ": not a regular file");
    EXPECT_EQ(read("dst/a.md"), "a");
    EXPECT_EQ(platform::lstatPath(path("dst/b.md")).value(), platform::FileKind::Missing);

    // A FIFO fails at once instead of hanging the copy.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    copied = platform::copyFile(path("fifo"), path("dst/fifo"), kMax);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "read " + path("fifo") + ": not a regular file");

    // A link at a destination file is replaced by the new file; its target
    // stays as it was.
    file("home/.bashrc", "rc");
    ASSERT_EQ(::symlink(path("home/.bashrc").c_str(), path("dst/SKILL.md").c_str()), 0);
    ASSERT_TRUE(platform::copyFile(path("src/a.md"), path("dst/SKILL.md"), kMax));
    EXPECT_EQ(read("home/.bashrc"), "rc");
    EXPECT_EQ(platform::lstatPath(path("dst/SKILL.md")).value(), platform::FileKind::File);
    struct stat st;
    ASSERT_EQ(::stat(path("dst/SKILL.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A link where a folder of the copy goes is refused, not entered.
    dir("home/Documents");
    dir("src2/sub");
    file("src2/sub/x.md", "x");
    dir("dst2");
    ASSERT_EQ(::symlink(path("home/Documents").c_str(), path("dst2/sub").c_str()), 0);
    copied = platform::copyDir(path("src2"), path("dst2"), kMax);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(),
              "mkdir " + path("dst2/sub") + ": a link or special file is in the way and is not followed");
    EXPECT_EQ(platform::statPath(path("home/Documents/x.md")).value(), platform::FileKind::Missing);
}

TEST_F(FsTest, MakeOwnDirWantsARealFolder) {
    dir("real");
    file("plain", "x");
    dir("target");
    ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_TRUE(platform::makeOwnDir(path("real")));
    EXPECT_TRUE(platform::makeOwnDir(path("new/deeper")));
    EXPECT_EQ(platform::lstatPath(path("new/deeper")).value(), platform::FileKind::Directory);
    EXPECT_EQ(platform::makeOwnDir(path("plain")).error().message(), "mkdir " + path("plain") + ": not a directory");
    EXPECT_EQ(platform::makeOwnDir(path("link")).error().message(),
              "mkdir " + path("link") + ": a link or special file is in the way and is not followed");
    // A link among the parents is followed.
    EXPECT_TRUE(platform::makeOwnDir(path("link/inside")));
    EXPECT_EQ(platform::lstatPath(path("target/inside")).value(), platform::FileKind::Directory);
}

}  // namespace
