// Files and folders: whole writes, error texts, listings, access lists and
// paths beyond MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/utf16_win.h"
#include "win_test_support.h"

namespace {

using platform::FileKind;
using wintest::underWine;
using FsWin = wintest::TempDir;

TEST_F(FsWin, ReadWriteAndReplace) {
    std::string f = at("state.json");
    ASSERT_TRUE(platform::writeFileAtomic(f, "one\n"));
    ASSERT_TRUE(platform::writeFileAtomic(f, "two\nlines"));
    EXPECT_EQ(platform::readFile(f).value(), "two\nlines");
    auto entries = platform::listDir(dir).value();
    ASSERT_EQ(entries.size(), 1u) << "no temporary file is left behind";
    EXPECT_EQ(entries[0].name, "state.json");

    std::string g = at("plain.txt");
    ASSERT_TRUE(platform::writeFile(g, "long text here"));
    ASSERT_TRUE(platform::writeFile(g, "short"));
    EXPECT_EQ(platform::readFile(g).value(), "short");
    ASSERT_TRUE(platform::removeFile(g));
    EXPECT_EQ(platform::statPath(g).value(), FileKind::Missing);
}

TEST_F(FsWin, ErrorsNameOperationPathAndReason) {
    std::string missing = at("missing.json");
    EXPECT_EQ(platform::readFile(missing).error().message(), "open " + missing + ": no such file or directory");
    EXPECT_EQ(platform::removeFile(missing).error().message(), "remove " + missing + ": no such file or directory");
    std::string sub = at("SKILL.md");
    ASSERT_TRUE(platform::makeDirs(sub));
    EXPECT_EQ(platform::readFile(sub).error().message(), "read " + sub + ": is a directory");
    EXPECT_EQ(platform::writeFile(sub, "x").error().message(), "open " + sub + ": is a directory");
    std::string file = at("file");
    ASSERT_TRUE(platform::writeFile(file, "x"));
    auto made = platform::makeDirs(platform::joinPath({file, "below"}));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "mkdir " + file + ": not a directory");
    EXPECT_EQ(platform::statPath(platform::joinPath({dir, "no", "such", "x"})).value(), FileKind::Missing);
}

TEST_F(FsWin, MakeDirsAndListing) {
    ASSERT_TRUE(platform::makeDirs(at("a/b/c")));
    ASSERT_TRUE(platform::makeDirs(at("a/b/c")));
    EXPECT_EQ(platform::statPath(at("a\\b\\c")).value(), FileKind::Directory);
    for (const char* name : {"b.txt", "Z.txt", "\xc3\xa9t\xc3\xa9.txt", "a0.txt"}) {
        ASSERT_TRUE(platform::writeFile(at(name), name));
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

TEST_F(FsWin, NewFoldersGetTheirOwnAccessList) {
    std::string made = platform::joinPath({dir, ".config", "velmo-cli"});
    ASSERT_TRUE(platform::makeDirs(made, 0755));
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

TEST_F(FsWin, PathsBeyondMaxPath) {
    std::string deep = dir;
    for (int i = 0; i < 12; ++i) deep = platform::joinPath({deep, std::string(30, static_cast<char>('a' + i))});
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(platform::makeDirs(deep));
    std::string f = platform::joinPath({deep, "device.json"});
    ASSERT_TRUE(platform::writeFileAtomic(f, "{}"));
    EXPECT_EQ(platform::readFile(f).value(), "{}");
}

// The temporary name, about 40 characters longer than the target, takes the
// form that lifts MAX_PATH when it needs it, even where the target does not.
// Wine accepts long paths without that form, so there this shows only that
// the write succeeds.
TEST_F(FsWin, TargetsJustUnderMaxPath) {
    for (size_t length : {230u, 240u, 247u, 255u}) {
        std::string f = dir + "\\";
        f += std::string(length - f.size(), 'n');
        ASSERT_EQ(f.size(), length);
        EXPECT_TRUE(platform::writeFileAtomic(f, "{}")) << length;
        EXPECT_EQ(platform::readFile(f).value(), "{}") << length;
        EXPECT_TRUE(platform::removeFile(f)) << length;
    }
}

// A read-only file is replaced like any other, and the new one has the mode
// asked for. Windows refuses to rename over a read-only file unless told to
// ignore the attribute; wine 8 refuses the rename with flags and lets the
// rename by name replace a read-only file, so there this shows only the
// outcome, not the fault.
TEST_F(FsWin, ReadOnlyTargetIsReplaced) {
    std::string f = at("auth.json");
    ASSERT_TRUE(platform::writeFileAtomic(f, "old", 0400));
    ASSERT_NE(GetFileAttributesW(platform::win::widePath(f).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_TRUE(platform::writeFileAtomic(f, "new", 0600));
    EXPECT_EQ(platform::readFile(f).value(), "new");
    EXPECT_EQ(GetFileAttributesW(platform::win::widePath(f).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(platform::listDir(dir).value().size(), 1u) << "no temporary file stays behind";
}

}  // namespace
