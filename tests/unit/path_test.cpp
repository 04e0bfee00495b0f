/*
 * Checks the handling of path text: folding a path to its shortest form, joining parts, and taking
 * the folder or the last name.
 */
#include <gtest/gtest.h>

#include "platform/fs/path.h"

namespace {

struct PathCase {
    const char* in;
    const char* want;
};

// A .. cancels the name before it; with none left it stays in a relative path but vanishes at the
// root, so a/b/../../.. gives .. and //a/../.. gives /.
TEST(PathTest, CleanPathFoldsSeparatorsAndDots) {
    const PathCase cases[] = {
        {"", "."},          {"/", "/"},           {"a//b", "a/b"},     {"a/./b/", "a/b"},
        {"a/../b", "b"},    {"/../a", "/a"},      {"../a", "../a"},    {"a/b/../../..", ".."},
        {"/home/u/", "/home/u"},
        {"a/..", "."},      {"a/b/../c", "a/c"},  {"/a/b/..", "/a"},   {"../../a/..", "../.."},
        {"./a/.//b/./", "a/b"}, {"a/../../b/../c", "../c"}, {"//a/../..", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::cleanPath(c.in), c.want) << c.in;
}

TEST(PathTest, JoinDropsEmptyParts) {
    EXPECT_EQ(platform::joinPath({"", ".config", "velmo-cli"}), ".config/velmo-cli");
    EXPECT_EQ(platform::joinPath({"/home/u/", ".config", "velmo-cli"}), "/home/u/.config/velmo-cli");
    EXPECT_EQ(platform::dirName("/a/b/c"), "/a/b");
    EXPECT_EQ(platform::dirName("/a"), "/");
    EXPECT_EQ(platform::baseName("/a/b/c"), "c");
}

}  // namespace
