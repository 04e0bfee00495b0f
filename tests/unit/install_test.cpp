// Where the installer finds the skill it copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cmd/install/install.h"
#include "test_home.h"

namespace {

TEST(InstallTest, FindSKILLMDSearchesUpwardsFromTheRealFolder) {
    TempDir temp;
    auto find = [&temp](const std::string& exe) {
        auto r = cmd::install::findSKILLMD(temp.path(exe));
        return r ? *r : "<" + r.error().message() + ">";
    };
    temp.file("pkg/SKILL.md", "package");
    temp.file("pkg/bin/velmo-cli", "");
    EXPECT_EQ(find("pkg/bin/velmo-cli"), temp.path("pkg/SKILL.md"));

    // The executable's own folder comes first.
    temp.file("pkg/bin/SKILL.md", "own");
    EXPECT_EQ(find("pkg/bin/velmo-cli"), temp.path("pkg/bin/SKILL.md"));

    // A link is followed to its target's folder, not searched from its own.
    temp.file("elsewhere/SKILL.md", "beside the link");
    ASSERT_EQ(::symlink(temp.path("pkg/bin/velmo-cli").c_str(), temp.path("elsewhere/velmo-cli").c_str()), 0);
    EXPECT_EQ(find("elsewhere/velmo-cli"), temp.path("pkg/bin/SKILL.md"));

    // Any kind of entry named SKILL.md ends the search.
    temp.folder("deep/SKILL.md");
    temp.file("deep/a/b/velmo-cli", "");
    EXPECT_EQ(find("deep/a/b/velmo-cli"), temp.path("deep/SKILL.md"));

    // A dangling link is not an entry that exists.
    temp.file("none/x/velmo-cli", "");
    ASSERT_EQ(::symlink(temp.path("missing").c_str(), temp.path("none/x/SKILL.md").c_str()), 0);
    std::string found = find("none/x/velmo-cli");
    EXPECT_TRUE(found == "<SKILL.md not found>" || !found.starts_with(temp.dir())) << found;
}

}  // namespace
