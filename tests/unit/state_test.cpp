// The device identity and the login store: exact file bytes, permissions,
// the state table and every error text.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <vector>

#include "state/device.h"
#include "state/store.h"
#include "platform/fs/fs.h"
#include "test_home.h"

namespace {

const std::regex kHex32("[0-9a-f]{32}");
const std::regex kTimeText(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");

TEST(Device, FirstUseWritesExactBytesWithMode0600AndLaterUsesReuseThem) {
    TestHome home;
    EXPECT_FALSE(home.exists("device.json"));
    auto info = state::GetDeviceInfo();
    ASSERT_TRUE(info);
    EXPECT_TRUE(std::regex_match(info->Mid, kHex32));
    EXPECT_TRUE(std::regex_match(info->Dfid, kHex32));
    EXPECT_EQ(home.read("device.json"), "{\n  \"mid\": \"" + info->Mid + "\",\n  \"dfid\": \"" + info->Dfid + "\"\n}");
    EXPECT_EQ(home.mode("device.json"), 0600);
    auto again = state::GetDeviceInfo();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Mid, info->Mid);
    EXPECT_EQ(again->Dfid, info->Dfid);
}

TEST(Device, CompleteFileWithOtherKeysIsKeptUnchanged) {
    TestHome home;
    std::string text = R"({"extra": [1], "MID": "m1", "dfid": "d1"})";
    home.write("device.json", text);
    auto info = state::GetDeviceInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Mid, "m1");
    EXPECT_EQ(info->Dfid, "d1");
    EXPECT_EQ(home.read("device.json"), text);
}

TEST(Device, IncompleteOrDamagedFileIsReplacedWhole) {
    for (std::string text : {"null", "{}", R"({"mid":"m1","dfid":""})", R"({"mid":"m1"})", "not json",
                             R"({"mid":1,"dfid":"d"})", "[]"}) {
        TestHome home;
        home.write("device.json", text);
        auto info = state::GetDeviceInfo();
        ASSERT_TRUE(info) << text;
        EXPECT_TRUE(std::regex_match(info->Mid, kHex32)) << text;
        EXPECT_NE(info->Mid, "m1");
        EXPECT_EQ(home.read("device.json"),
                  "{\n  \"mid\": \"" + info->Mid + "\",\n  \"dfid\": \"" + info->Dfid + "\"\n}");
    }
}

TEST(Device, SaveFailureIsAnError) {
    TestHome home;
    std::filesystem::remove_all(home.config());
    ASSERT_TRUE(platform::writeFile(home.config(), "", 0600));
    auto info = state::GetDeviceInfo();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message().rfind("failed to save device info: ", 0), 0u) << info.error().message();
}

// The state never goes under the working folder: a HOME that is unset,
// empty or relative gives way to the user database's home for this account.
TEST(ConfigDir, HomeIsAnAbsoluteFolderFromHOMEOrTheUserDatabase) {
    TestHome home;
    EnvGuard env;
    struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string fromDatabase = platform::joinPath({account->pw_dir, ".config", "velmo-cli"});
    struct Case {
        std::optional<std::string> HOME;
        std::string expected;
    } cases[] = {
        {home.dir(), home.config()},
        {home.dir() + "/", home.config()},
        {std::nullopt, fromDatabase},
        {"", fromDatabase},
        {".", fromDatabase},
        {"relative/home", fromDatabase},
    };
    for (const auto& c : cases) {
        env.set("HOME", c.HOME);
        auto dir = state::getConfigDir();
        ASSERT_TRUE(dir) << c.HOME.value_or("(unset)") << ": " << dir.error().message();
        EXPECT_EQ(*dir, c.expected) << c.HOME.value_or("(unset)");
    }
}

TEST(Store, SaveAuthWritesTheRecordAndEndsThePendingLogin) {
    TestHome home;
    ASSERT_TRUE(state::SaveQRCode("code-1"));
    std::string q = home.read("qrcode.json");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(q, m, std::regex("\\{\n  \"qrcode\": \"code-1\",\n  \"created_at\": \"(.*)\"\n\\}")))
        << q;
    EXPECT_TRUE(std::regex_match(m[1].str(), kTimeText));
    EXPECT_EQ(home.mode("qrcode.json"), 0600);
    EXPECT_EQ(*state::GetQRCode(), "code-1");

    ASSERT_TRUE(state::SaveAuth("a<b>&\"c\"", ""));
    std::string a = home.read("auth.json");
    ASSERT_TRUE(std::regex_match(
        a, m,
        std::regex(R"re(\{
  "secret": "a\\u003cb\\u003e\\u0026\\"c\\"",
  "nickname": "",
  "login_time": "(.*)"
\})re")))
        << a;
    EXPECT_TRUE(std::regex_match(m[1].str(), kTimeText));
    EXPECT_EQ(home.mode("auth.json"), 0600);
    EXPECT_FALSE(home.exists("qrcode.json"));
    EXPECT_EQ(*state::GetSecret(), "a<b>&\"c\"");
    // Saving again with no pending file is fine.
    EXPECT_TRUE(state::SaveAuth(" s ", "nick"));
    EXPECT_EQ(*state::GetSecret(), " s ");
    EXPECT_EQ(state::GetAuth()->Nickname, "nick");
}

TEST(Store, TimeTextEndsInZInUTC) {
    TestHome home;
    std::string t, q;
    {
        EnvGuard zone;
        zone.set("TZ", "UTC");
        ::tzset();
        ASSERT_TRUE(state::SaveAuth("s", ""));
        t = state::GetAuth()->LoginTime;
        zone.set("TZ", "Asia/Shanghai");
        ::tzset();
        ASSERT_TRUE(state::SaveQRCode("c"));
        q = home.read("qrcode.json");
    }
    ::tzset();
    EXPECT_EQ(t.back(), 'Z') << t;
    EXPECT_NE(q.find("+08:00\""), std::string::npos) << q;
}

TEST(Store, ReadingErrorsAndLenientMatching) {
    struct Case {
        std::string file;  // empty: no login file
        std::string secretOrError;
        std::string authOrError;  // the nickname, or the error of GetAuth
    } cases[] = {
        {"", "auth file not found: please login first", "auth file not found: please login first"},
        {"not json", "failed to parse auth file: json: ", "failed to parse auth file: json: "},
        {R"({"secret": 5})", "failed to parse auth file: json: cannot decode number into field secret of type string",
         "failed to parse auth file: json: cannot decode number into field secret of type string"},
        {"[1]", "failed to parse auth file: json: cannot decode array into a record",
         "failed to parse auth file: json: cannot decode array into a record"},
        {R"({"secret": "", "nickname": "n"})", "no secret found: please login first", "n"},
        {"null", "no secret found: please login first", ""},
        {R"({"secret": null, "nickname": null})", "no secret found: please login first", ""},
        {R"({"SECRET": "a", "Secret": "b", "NickName": "N", "other": {"x": 1}})", "b", "N"},
        {R"({"secret": "a", "secret": "z"})", "z", ""},
    };
    for (const auto& c : cases) {
        TestHome home;
        if (!c.file.empty()) home.write("auth.json", c.file);
        auto s = state::GetSecret();
        std::string got = s ? *s : s.error().message();
        EXPECT_EQ(got.substr(0, c.secretOrError.size()), c.secretOrError) << c.file;
        auto a = state::GetAuth();
        got = a ? a->Nickname : a.error().message();
        EXPECT_EQ(got.substr(0, c.authOrError.size()), c.authOrError) << c.file;
        if (c.authOrError.empty()) {
            EXPECT_TRUE(a) << c.file;
        }
    }
}

TEST(Store, PendingQRCodeErrors) {
    TestHome home;
    EXPECT_EQ(state::GetQRCode().error().message(), "no pending qrcode: please run auth login first");
    home.write("qrcode.json", R"({"qrcode": ""})");
    EXPECT_EQ(state::GetQRCode().error().message(), "qrcode is empty");
    home.write("qrcode.json", R"({"qrcode": true})");
    EXPECT_EQ(state::GetQRCode().error().message(),
              "failed to parse qrcode file: json: cannot decode bool into field qrcode of type string");
    ASSERT_TRUE(state::SaveQRCode(""));
    EXPECT_EQ(state::GetQRCode().error().message(), "qrcode is empty");
}

TEST(Store, LogoutAcrossTheStates) {
    TestHome home;
    // Logged out: nothing changes.
    EXPECT_EQ(state::Logout().error().message(), "not logged in");
    // Login in progress: the pending code goes, still "not logged in".
    ASSERT_TRUE(state::SaveQRCode("c"));
    EXPECT_EQ(state::Logout().error().message(), "not logged in");
    EXPECT_FALSE(home.exists("qrcode.json"));
    // Logged in with a pending code beside it, even a damaged login file.
    home.write("auth.json", "garbage");
    ASSERT_TRUE(state::SaveQRCode("c"));
    EXPECT_TRUE(state::Logout());
    EXPECT_FALSE(home.exists("auth.json"));
    EXPECT_FALSE(home.exists("qrcode.json"));
    // The device file is no part of the login.
    EXPECT_TRUE(state::GetDeviceInfo());
    ASSERT_TRUE(state::SaveAuth("s", ""));
    EXPECT_TRUE(state::Logout());
    EXPECT_TRUE(home.exists("device.json"));
    // A login file that cannot be removed (a folder stands at its name):
    // the user stays logged in, and the pending code stays beside it.
    std::filesystem::create_directory(home.file("auth.json"));
    ASSERT_TRUE(state::SaveQRCode("c"));
    auto loggedOut = state::Logout();
    ASSERT_FALSE(loggedOut);
    EXPECT_EQ(loggedOut.error().message().rfind("failed to remove auth file: ", 0), 0u) << loggedOut.error().message();
    EXPECT_TRUE(home.exists("qrcode.json"));
}

TEST(Store, WriteFailuresReportAndKeepTheOldFiles) {
    TestHome home;
    ASSERT_TRUE(state::SaveAuth("old", ""));
    std::string before = home.read("auth.json");
    ASSERT_TRUE(state::SaveQRCode("pending"));

    // A file-size limit makes the write fail part way, as a full disk would.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto savedAuth = state::SaveAuth(std::string(4096, 'x'), "");
    auto savedCode = state::SaveQRCode(std::string(4096, 'y'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(savedAuth);
    EXPECT_TRUE(savedAuth.error().message().starts_with("failed to write auth file: ")) << savedAuth.error().message();
    ASSERT_FALSE(savedCode);
    EXPECT_TRUE(savedCode.error().message().starts_with("failed to write qrcode file: "))
        << savedCode.error().message();
    EXPECT_EQ(home.read("auth.json"), before);
    EXPECT_EQ(*state::GetQRCode(), "pending");
    // No half-written temporary file is left behind.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(home.config())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
}

// Whatever stands at a state file's name other than a small regular file
// reads as unreadable, at once: a FIFO would block the open, a device link
// would never end.
TEST(Store, OnlySmallRegularFilesAreRead) {
    TestHome home;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"over 1 MiB",
         [](const std::string& p) {
             std::string big = "{\"secret\": \"" + std::string(platform::kMaxStateFileBytes, 'x') + "\"}";
             ASSERT_TRUE(platform::writeFile(p, big, 0600));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(home.file("auth.json"));
        c.make(home.file("qrcode.json"));
        auto secret = state::GetSecret();
        ASSERT_FALSE(secret.ok());
        EXPECT_EQ(secret.error().message(), "auth file not found: please login first");
        ASSERT_FALSE(state::GetQRCode().ok());
        EXPECT_EQ(state::GetQRCode().error().message(), "no pending qrcode: please run auth login first");
        std::filesystem::remove_all(home.file("auth.json"));
        std::filesystem::remove_all(home.file("qrcode.json"));
    }
    // A link to a regular file is still followed.
    home.write("real.json", R"({"secret": "linked"})");
    ASSERT_EQ(::symlink(home.file("real.json").c_str(), home.file("auth.json").c_str()), 0);
    EXPECT_EQ(*state::GetSecret(), "linked");
}

// A write killed between writing and renaming leaves a temporary file that
// may hold a secret. The next write of the same state file clears away its
// own, known by its name, once they are older than five minutes, and nothing
// else; a logout clears those of the login's files. Every state file is
// covered, whichever module writes it.
TEST(Store, StaleTemporaryFilesGoAtTheNextWriteOfTheirFile) {
    TestHome home;
    auto age = [&](const std::string& name, int seconds) {
        home.write(name, "{\"secret\": \"leaked\"}");
        struct utimbuf t;
        t.actime = t.modtime = ::time(nullptr) - seconds;
        ASSERT_EQ(::utime(home.file(name).c_str(), &t), 0);
    };
    const std::vector<std::string> files = {"device.json", "auth.json", "qrcode.json", "update_check.json",
                                            "update_check_failed.json"};
    for (const std::string& written : files) {
        SCOPED_TRACE(written);
        for (const std::string& name : files) age(name + ".tmp-AbC123", 301);
        age(written + ".tmp-young", 60);  // may be a write in progress
        age(written + ".tmp-", 3600);      // not a name a write gives
        age("notes.json.tmp-AbC123", 3600);
        ASSERT_TRUE(state::writeStateFile(home.file(written), "{}"));
        for (const std::string& name : files) EXPECT_EQ(home.exists(name + ".tmp-AbC123"), name != written) << name;
        EXPECT_TRUE(home.exists(written + ".tmp-young"));
        EXPECT_TRUE(home.exists(written + ".tmp-"));
        EXPECT_TRUE(home.exists("notes.json.tmp-AbC123"));
    }

    // Logged in (auth.json was written above), then not: cleaned up either way.
    for (bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "not logged in");
        for (std::string name : {"auth.json", "qrcode.json", "device.json"}) age(name + ".tmp-QwErTy", 1000);
        EXPECT_EQ(state::Logout().ok(), loggedIn);
        EXPECT_FALSE(home.exists("auth.json.tmp-QwErTy"));
        EXPECT_FALSE(home.exists("qrcode.json.tmp-QwErTy"));
        EXPECT_TRUE(home.exists("device.json.tmp-QwErTy"));
    }
}

}  // namespace
