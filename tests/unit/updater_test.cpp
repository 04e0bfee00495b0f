/*
 * Tests how the updater learns of a newer version and installs it, from parsing versions and cache
 * files up to running the package manager. Pure functions are checked with tables; what touches
 * files, the environment or npm runs on the UpdaterFiles fixture, which has a home folder of its
 * own and puts a fake npm first in PATH. The FAKE_NPM_ variables steer that fake, and its log
 * tells how often it was called. A typical test sets variables and cache, calls the updater, then
 * looks at the result, the cache file and the number of calls.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/process/process.h"
#include "test_home.h"
#include "updater/updater_internal.h"
#include "util/datetime.h"

namespace {

using updater::cacheData;
using updater::Instant;

// Going up twice from this source file gives the tests folder, where fakes lies beside unit. The
// path is built from __FILE__, so it is as absolute as the source path given to the compiler; the
// test that changes the current folder needs an absolute one.
std::string fakesDir() { return platform::joinPath({platform::dirName(platform::dirName(__FILE__)), "fakes"}); }

// A field without leading digits counts as 0 and does not stop the others: "v1.2.3" gives 0, 2, 3.
// In "2.0-rc.1.5" the dots after the hyphen start no new field, so patch is 0. A number too large
// for 64 bits stays at INT64_MAX instead of wrapping.
TEST(VersionTest, ParseVersionReadsLeadingDigitsOfThreeFields) {
    struct Case {
        const char* text;
        std::int64_t major, minor, patch;
    } cases[] = {
        {"1.2.3-beta.1", 1, 2, 3}, {"v1.2.3", 0, 2, 3},  {"1.2", 1, 2, 0},   {"1.2.3.4", 1, 2, 3},
        {"01.2.3x", 1, 2, 3},      {"", 0, 0, 0},        {"1..3", 1, 0, 3},  {"1.2.3+build.7", 1, 2, 3},
        {"2.0-rc.1.5", 2, 0, 0},   {"99999999999999999999.1.2", INT64_MAX, 1, 2},
    };
    for (const auto& c : cases) {
        auto v = updater::parseVersion(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
    }
}

// Fields compare as numbers, so 0.1.10 is above 0.1.2 although it sorts lower as text. A
// pre-release suffix plays no part: 0.1.3 and 0.1.3-beta.1 are equal.
TEST(VersionTest, CompareVersionsNumerically) {
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {
        {"0.1.2", "0.1.10", -1}, {"0.1.2", "0.1.2", 0},       {"0.1.2", "0.1.1", 1},
        {"0.1.3", "0.1.3-beta.1", 0}, {"0.9.9", "1.0.0", -1}, {"1.10.0", "1.9.99", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(CacheTest, FreshForLessThanExactlyOneDay) {
    cacheData cache{velmo::parseRFC3339("2026-06-10T22:30:05.25+08:00"), "0.1.3"};
    Instant last = *cache.LastCheck;
    // Gives the instant that lies secs and nanos after the last check, carrying full seconds. The
    // last check has 250000000 ns, so adding 86399 s and 999999999 ns makes 1249999999 ns, which
    // becomes 86400 s and 249999999 ns.
    auto at = [&](std::int64_t secs, std::int64_t nanos) {
        std::int64_t total = last.nanos + nanos;
        return Instant{last.seconds + secs + total / 1000000000, static_cast<std::int32_t>(total % 1000000000)};
    };
    EXPECT_TRUE(updater::cacheIsFresh(cache, at(0, 0)));
    EXPECT_TRUE(updater::cacheIsFresh(cache, at(23 * 3600 + 59 * 60, 0)));
    EXPECT_TRUE(updater::cacheIsFresh(cache, at(86399, 999999999)));
    EXPECT_FALSE(updater::cacheIsFresh(cache, at(86400, 0)));
    EXPECT_FALSE(updater::cacheIsFresh(cache, at(86400, 1)));
    // A last check in the future counts as fresh.
    EXPECT_TRUE(updater::cacheIsFresh(cache, Instant{last.seconds - 5 * 86400, 0}));
    // Without a last check the cache is as old as can be.
    EXPECT_FALSE(updater::cacheIsFresh(cacheData{std::nullopt, "0.1.3"}, at(0, 0)));
}

// An unknown name such as "x" is skipped, whatever its value, so extra fields do not spoil a
// cache.
TEST(CacheTest, ParseMatchesNamesExactlyOrIgnoringCase) {
    auto c = updater::parseCache(R"({"LAST_CHECK": "2026-06-10T14:30:05Z", "Latest_Version": "0.2.0", "x": [1]})");
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->LastCheck.has_value());
    EXPECT_EQ(c->LastCheck->seconds, 1781101805);
    EXPECT_EQ(c->LatestVersion, "0.2.0");

    // A null counts as a missing value, not as a wrong type: the text is still a cache, with no
    // last check and an empty version.
    auto empty = updater::parseCache(R"({"last_check": null, "latest_version": null})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->LastCheck.has_value());
    EXPECT_EQ(empty->LatestVersion, "");
}

// One bad field rejects the whole text, even when the other is good. The row with "Last_Check"
// shows that a name matched without regard to case has its value checked just as strictly: a date
// without a time is refused.
TEST(CacheTest, WrongFormCountsAsNoCache) {
    const char* bad[] = {
        "",
        "not json",
        "[]",
        R"("text")",
        R"({"last_check": "yesterday", "latest_version": "0.2.0"})",
        R"({"last_check": 1781101805, "latest_version": "0.2.0"})",
        R"({"last_check": "2026-06-10T14:30:05Z", "latest_version": 2})",
        R"({"Last_Check": "2026-06-10", "latest_version": "0.2.0"})",
        R"({"last_check": "2026-06-10T14:30:05Z", "latest_version": "0.2.0"} trailing)",
    };
    for (const char* text : bad) EXPECT_FALSE(updater::parseCache(text).has_value()) << text;
}

// GoogleTest builds a new fixture for each test, so changes to the home folder and the environment
// do not reach the next one. The order of the fields matters: members are destroyed in reverse, so
// env goes before testHome does.
class UpdaterFiles : public ::testing::Test {
protected:
    void SetUp() override {
        home = testHome.dir();
        // POSIX counts the offset westward, so XST-8 means eight hours ahead of UTC. That is where
        // the +08:00 in the expected files comes from; tzset makes the C library take up the new
        // value.
        env.set("TZ", "XST-8");
        ::tzset();
        // With CI set, ShouldCheckOnStart answers false, so on a build server the tests would fail
        // if it were left in place.
        env.set("CI", std::nullopt);
        env.set("VELMO_CLI_NO_UPDATE_CHECK", std::nullopt);
        // The fakes come first so that "npm" finds the fake one; the system folders remain for the
        // shell and its tools.
        env.set("PATH", fakesDir() + ":/usr/bin:/bin");
        log = home + "/npm-calls.jsonl";
        env.set("FAKE_NPM_LOG", log);
        env.set("FAKE_NPM_VERSION", std::nullopt);
        env.set("FAKE_NPM_VIEW_STATUS", std::nullopt);
        env.set("FAKE_NPM_INSTALL_STATUS", std::nullopt);
        cacheFile = home + "/.config/velmo-cli/update_check.json";
    }
    // The fake writes one line per call. Before the first call there is no log, the stream fails
    // to open, and the count is 0.
    int npmCalls() {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    // An assertion that fails here leaves only this helper, not the test that called it. The
    // helper returns void because ASSERT_TRUE needs that.
    void writeCache(const std::string& text) {
        ASSERT_TRUE(platform::makeDirs(home + "/.config/velmo-cli"));
        ASSERT_TRUE(platform::writeFile(cacheFile, text));
    }
    std::string readCache() { return platform::readFile(cacheFile).value(); }
    // A cache text whose last check lies the given number of seconds back.
    std::string cacheAged(std::int64_t seconds, const std::string& version) {
        // The text comes from saveCache itself, so it has the real layout; as a side effect the
        // file is already in place when this returns.
        cacheData c{updater::now(), version};
        // The clock runs on before the test asks, so the true age is slightly more than seconds.
        // 86400 is therefore surely stale, while 23:59 hours leave a minute to spare.
        c.LastCheck->seconds -= seconds;
        EXPECT_TRUE(updater::saveCache(c));
        return readCache();
    }

    TestHome testHome;
    EnvGuard env;
    std::string home, log, cacheFile;
};

// The time is written in local time, so 14:30:05Z becomes 22:30:05+08:00. The fraction keeps its
// seven digits without padding to nine, and the file has no final newline.
TEST_F(UpdaterFiles, SaveCacheWritesTheExactLayoutPrivately) {
    cacheData c{velmo::parseRFC3339("2026-06-10T14:30:05.1234567Z"), "0.1.3"};
    ASSERT_TRUE(updater::saveCache(c));
    EXPECT_EQ(readCache(),
              "{\n  \"last_check\": \"2026-06-10T22:30:05.1234567+08:00\",\n  \"latest_version\": \"0.1.3\"\n}");
    struct stat st;
    ASSERT_EQ(::stat(cacheFile.c_str(), &st), 0);
    // The mask leaves just the permission bits: the owner may read and write, nobody else
    // anything.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = updater::loadCache();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->LastCheck->seconds, c.LastCheck->seconds);
    EXPECT_EQ(back->LastCheck->nanos, 123456700);
}

TEST_F(UpdaterFiles, ShouldCheckOnStartFollowsEnvironmentAndCacheAge) {
    EXPECT_TRUE(updater::ShouldCheckOnStart());  // no cache
    {
        // An inner guard, so that both variables are put back at the end of the block and the
        // cache cases below do not see them.
        EnvGuard ci;
        ci.set("CI", "1");
        EXPECT_FALSE(updater::ShouldCheckOnStart());
        // An empty CI counts as not set.
        ci.set("CI", "");
        EXPECT_TRUE(updater::ShouldCheckOnStart());
        // The value is not read as a yes or no: even "false" turns the check off.
        ci.set("VELMO_CLI_NO_UPDATE_CHECK", "false");
        EXPECT_FALSE(updater::ShouldCheckOnStart());
    }
    writeCache(cacheAged(23 * 3600 + 59 * 60, "0.9.0"));
    // The answer comes from the cache, which is why the log below is still empty.
    EXPECT_TRUE(updater::GetUpdateInfo("0.1.2").UpdateAvailable);
    EXPECT_FALSE(updater::ShouldCheckOnStart());
    EXPECT_EQ(npmCalls(), 0);
    writeCache(cacheAged(86400, "0.9.0"));
    EXPECT_TRUE(updater::ShouldCheckOnStart());
    // A fresh check with no version still says not due.
    writeCache(cacheAged(60, ""));
    // This differs from GetUpdateInfo, which does ask npm when a fresh cache holds no version. At
    // start-up the recent check alone is enough to wait.
    EXPECT_FALSE(updater::ShouldCheckOnStart());
    // A cache that cannot be parsed is treated like none at all, so a check is due.
    writeCache("{\"last_check\": \"yesterday\", \"latest_version\": \"0.9.0\"}");
    EXPECT_TRUE(updater::ShouldCheckOnStart());
}

// The failure has a file of its own, apart from the update cache. The pause includes the moment of
// failure and ends at exactly 3600 seconds; a time before the failure does not count as inside it.
TEST_F(UpdaterFiles, AFailedStartupQueryPostponesTheNextForAnHour) {
    updater::Instant failed = *velmo::parseRFC3339("2026-06-10T14:30:05.5Z");
    EXPECT_FALSE(updater::startupCheckPostponed(failed));  // nothing recorded
    ASSERT_TRUE(updater::postponeStartupCheck(failed));
    EXPECT_EQ(platform::readFile(updater::getFailedCheckPath()).value(),
              "{\n  \"failed_at\": \"2026-06-10T22:30:05.5+08:00\"\n}");
    struct stat st;
    ASSERT_EQ(::stat(updater::getFailedCheckPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct Case {
        std::int64_t seconds;
        std::int32_t nanos;
        bool postponed;
    } cases[] = {
        {0, 0, true},          {3599, 999999999, true}, {3600, 0, false}, {86400, 0, false},
        {0, -1, false},  // a moment before the failure: the clock went back
        {-7200, 0, false},
    };
    for (const auto& c : cases) {
        std::int64_t nanos = failed.nanos + c.nanos;
        // Normalises the sum so that nanos stays within 0 to 999999999. The failure lies at half a
        // second, so 3599 s and 999999999 ns gives 1499999999 ns, that is one second more and
        // 499999999 ns. The -1 borrows a second should the sum fall below zero.
        updater::Instant at{failed.seconds + c.seconds + (nanos < 0 ? -1 : nanos / 1000000000),
                            static_cast<std::int32_t>((nanos + 1000000000) % 1000000000)};
        EXPECT_EQ(updater::startupCheckPostponed(at), c.postponed) << c.seconds << "s " << c.nanos << "ns";
    }
    // A record in another form postpones nothing.
    for (const char* text : {"{\"failed_at\": \"an hour ago\"}", "{\"failed_at\": 5}", "[]", ""}) {
        ASSERT_TRUE(platform::writeFile(updater::getFailedCheckPath(), text));
        // A valid record would postpone at this very instant, as the first row above shows, so
        // false can only come from the form of the text.
        EXPECT_FALSE(updater::startupCheckPostponed(failed)) << text;
    }
    // The start-up test follows it, and forgetting it ends the pause.
    ASSERT_TRUE(updater::postponeStartupCheck(updater::now()));
    // There is no cache here, which alone would make a check due; the record is what holds it
    // back.
    EXPECT_FALSE(updater::ShouldCheckOnStart());
    updater::clearStartupPostponement();
    EXPECT_TRUE(updater::ShouldCheckOnStart());
}

TEST_F(UpdaterFiles, GetUpdateInfoAsksNpmAndRenewsTheCache) {
    env.set("FAKE_NPM_VERSION", "0.1.10");
    auto info = updater::GetUpdateInfo("0.1.2");
    EXPECT_EQ(info.CurrentVersion, "0.1.2");
    EXPECT_EQ(info.LatestVersion, "0.1.10");
    EXPECT_TRUE(info.UpdateAvailable);
    EXPECT_EQ(info.InstallMethod, updater::Installer::Other);
    EXPECT_EQ(info.UpdateCommand, "");
    // latestQuery holds the outcome of the npm query itself, apart from the version that is
    // reported.
    EXPECT_TRUE(info.latestQuery);
    EXPECT_EQ(npmCalls(), 1);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, R"(["view", "@vl-ai/velmo-skill", "version"])");
    // A pattern is needed because the time comes from the real clock. The fraction is optional and
    // of varying length, since zeros at its end are not written.
    EXPECT_TRUE(std::regex_match(
        readCache(), std::regex("\\{\n  \"last_check\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{1,9})?"
                                "\\+08:00\",\n  \"latest_version\": \"0.1.10\"\n\\}")));

    // A fresh cache answers; npm is not asked again.
    env.set("FAKE_NPM_VERSION", "0.1.11");
    EXPECT_EQ(updater::GetUpdateInfo("0.1.2").LatestVersion, "0.1.10");
    EXPECT_EQ(npmCalls(), 1);
}

TEST_F(UpdaterFiles, GetUpdateInfoFallsBackToAnOldCacheWhenNpmFails) {
    // Three days is past the one-day limit, so npm is asked first and the old version serves only
    // after that fails.
    std::string old = cacheAged(3 * 86400, "0.2.0");
    writeCache(old);
    // The fake has a newer version to offer but ends with status 1. Expecting 0.2.0 below makes
    // sure that output of a failed command is not used.
    env.set("FAKE_NPM_VERSION", "0.3.0");
    env.set("FAKE_NPM_VIEW_STATUS", "1");
    auto info = updater::GetUpdateInfo("0.1.2");
    EXPECT_EQ(info.LatestVersion, "0.2.0");
    EXPECT_TRUE(info.UpdateAvailable);
    EXPECT_EQ(npmCalls(), 1);
    // The file stays as it was, old time included, so the failure does not pass for a fresh check.
    EXPECT_EQ(readCache(), old);
    // The failure stays known beside the old answer, with npm's own words.
    ASSERT_FALSE(info.latestQuery);
    EXPECT_EQ(info.latestQuery.error().message(),
              "npm view ended with status 1: npm warn config: this goes to standard error");

    // No cache and no answer: nothing learned.
    ASSERT_TRUE(platform::removeFile(cacheFile));
    env.set("FAKE_NPM_VIEW_STATUS", std::nullopt);
    // Status 0 with no output is a failure of another kind, and has its own message below.
    env.set("FAKE_NPM_VERSION", std::nullopt);  // prints nothing
    info = updater::GetUpdateInfo("0.1.2");
    EXPECT_EQ(info.LatestVersion, "");
    EXPECT_FALSE(info.UpdateAvailable);
    ASSERT_FALSE(info.latestQuery);
    EXPECT_EQ(info.latestQuery.error().message(), "npm view did not answer with a version");
    // Had an empty answer been saved, the new last check would have silenced the start-up check
    // for a day.
    EXPECT_EQ(platform::statPath(cacheFile).value(), platform::FileKind::Missing);
}

TEST_F(UpdaterFiles, FreshCacheWithoutVersionStillAsksNpm) {
    writeCache(cacheAged(60, ""));
    env.set("FAKE_NPM_VERSION", "0.1.2");
    auto info = updater::GetUpdateInfo("0.1.2");
    EXPECT_EQ(info.LatestVersion, "0.1.2");
    EXPECT_FALSE(info.UpdateAvailable);
    EXPECT_EQ(npmCalls(), 1);
}

// The npm rule is the most general, since the global folders of the other managers contain
// node_modules too; theirs must win over it. Both kinds of slash and any letter case are
// understood whatever the platform, and without node_modules in the path there is no manager.
TEST(InstallMethodTest, TheOwningManagerIsToldByItsGlobalFolder) {
    using updater::PackageManager;
    struct Case {
        const char* path;
        std::optional<PackageManager> want;
    } cases[] = {
        {"/usr/lib/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe", PackageManager::Npm},
        // Any node_modules, in any case, even as part of a folder's name.
        {"/USR/LIB/NODE_MODULES/@VL-AI/VELMO-SKILL/BIN/VELMO-CLI", PackageManager::Npm},
        {"/home/u/node_modules_backup/velmo-cli", PackageManager::Npm},
        {"/usr/local/bin/velmo-cli", std::nullopt},
        {"C:\\Users\\u\\AppData\\Roaming\\npm\\node_modules\\@vl-ai\\velmo-skill\\bin\\velmo-cli.exe",
         PackageManager::Npm},
        {"/home/u/.local/share/pnpm/global/5/node_modules/.pnpm/@vl-ai+velmo-skill@0.1.2/node_modules/@vl-ai/"
         "velmo-skill/bin/velmo-cli.exe",
         PackageManager::Pnpm},
        {"C:\\Users\\u\\AppData\\Local\\pnpm\\global\\5\\node_modules\\@vl-ai\\velmo-skill\\bin\\velmo-cli.exe",
         PackageManager::Pnpm},
        {"/srv/store/node_modules/.PNPM/x@1/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe-x86_64",
         PackageManager::Pnpm},
        {"/home/u/.bun/install/global/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe", PackageManager::Bun},
        {"C:\\Users\\u\\.bun\\install\\global\\node_modules\\@vl-ai\\velmo-skill\\bin\\velmo-cli.exe",
         PackageManager::Bun},
        {"/home/u/.config/yarn/global/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe", PackageManager::Yarn},
        {"C:\\Users\\u\\AppData\\Local\\Yarn\\Data\\global\\node_modules\\@vl-ai\\velmo-skill\\bin\\velmo-cli.exe",
         PackageManager::Yarn},
        // A folder named like a manager's, but not its global folder.
        {"/home/u/src/bun/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe", PackageManager::Npm},
        {"/home/u/.pnpm-state/velmo-cli", std::nullopt},
        {"C:\\Users\\u\\.bun\\install\\global\\velmo-cli.exe", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::managerForPath(c.path), c.want) << c.path;
}

// pnpm installs with its own command but asks for the version through npm, with the same settings.
TEST(InstallMethodTest, EachManagerUpdatesAndAsksWithItsOwnCommand) {
    using updater::PackageManager;
    struct Case {
        PackageManager manager;
        const char* update;
        const char* query;
    } cases[] = {
        {PackageManager::Npm, "npm install -g @vl-ai/velmo-skill@latest",
         "npm_config_fetch_timeout=5000 npm_config_fetch_retries=0 npm view @vl-ai/velmo-skill version"},
        {PackageManager::Pnpm, "pnpm add -g @vl-ai/velmo-skill@latest",
         "npm_config_fetch_timeout=5000 npm_config_fetch_retries=0 npm view @vl-ai/velmo-skill version"},
        {PackageManager::Bun, "bun add -g @vl-ai/velmo-skill@latest", "bun info @vl-ai/velmo-skill version"},
        {PackageManager::Yarn, "yarn global add @vl-ai/velmo-skill@latest",
         "YARN_NETWORK_TIMEOUT=5000 yarn info @vl-ai/velmo-skill version --silent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::updateCommandFor(c.manager), c.update);
        auto q = updater::versionQueryFor(c.manager);
        std::string line = q.program;
        for (const auto& a : q.args) line += " " + a;
        // Each setting goes in front of the line so far, so the list appears reversed:
        // fetch_retries comes first in settings, yet fetch_timeout starts the finished line.
        for (const auto& s : q.settings) line = s + " " + line;
        EXPECT_EQ(line, c.query);
    }
}

TEST(InstallMethodTest, PnpmsStoreFolderGivesWayToThePackagesStablePlace) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/g/5/node_modules/.pnpm/@vl-ai+velmo-skill@0.1.2/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe",
         "/g/5/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe"},
        {"C:\\g\\5\\node_modules\\.pnpm\\@vl-ai+velmo-skill@0.1.2\\node_modules\\@vl-ai\\velmo-skill\\bin\\"
         "velmo-cli.exe",
         "C:\\g\\5\\node_modules\\@vl-ai\\velmo-skill\\bin\\velmo-cli.exe"},
        // pnpm's global folder keeps its store beside node_modules.
        {"/p/global/5/.pnpm/@vl-ai+velmo-skill@0.1.2/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe-x86_64",
         "/p/global/5/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe-x86_64"},
        {"C:\\p\\global\\5\\.pnpm\\@vl-ai+velmo-skill@0.1.2\\node_modules\\@vl-ai\\velmo-skill\\bin\\velmo-cli.exe",
         "C:\\p\\global\\5\\node_modules\\@vl-ai\\velmo-skill\\bin\\velmo-cli.exe"},
        {"/usr/lib/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe",
         "/usr/lib/node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe"},
        {"/g/node_modules/.pnpm/lock.yaml", "/g/node_modules/.pnpm/lock.yaml"},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::commandPathFor(c.path), c.want) << c.path;
}

TEST_F(UpdaterFiles, PerformUpdateRunsTheCommandThroughTheShell) {
    updater::UpdateInfo info{"0.1.2", "0.1.3", true, updater::Installer::Npm, "npm install -g @vl-ai/velmo-skill@latest"};
    auto ok = updater::PerformUpdate(info);
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    EXPECT_EQ(ok->exitCode, 0);
    EXPECT_EQ(ok->output,
              "installing -g @vl-ai/velmo-skill@latest\nnpm warn deprecated something\nadded 1 package\n");

    // A command that ran and failed is still an ok result; callers must look at exitCode as well.
    env.set("FAKE_NPM_INSTALL_STATUS", "5");
    auto failed = updater::PerformUpdate(info);
    ASSERT_TRUE(failed.ok()) << failed.error().message();
    EXPECT_EQ(failed->exitCode, 5);
    EXPECT_EQ(failed->output, ok->output);

    info.InstallMethod = updater::Installer::Other;
    info.UpdateCommand = "";
    auto refused = updater::PerformUpdate(info);
    ASSERT_FALSE(refused.ok());
    // Nothing ran, so nothing printed follows the reason.
    EXPECT_EQ(refused.error().message(), "auto-update is only supported for npm installs; please update manually\n");
    // The two installs; the refused update started nothing.
    EXPECT_EQ(npmCalls(), 2);
}

TEST(VersionTest, OnlyAShortPrintableWordIsAPlausibleVersion) {
    // The limit is 64 bytes, and a space, a control byte or a byte outside ASCII rules the text
    // out. The literal after \x07 is split because the escape would swallow the 0 of the version.
    struct Case {
        std::string text;
        bool plausible;
    } cases[] = {
        {"0.1.3", true},
        {"1.0.0-beta.1+build.7", true},
        {std::string(64, '9'), true},
        {std::string(65, '9'), false},
        {"", false},
        {"0.1.3\n0.1.4", false},
        {"0.1.3 beta", false},
        {"\x1b]0;owned\x07" "0.1.3", false},
        {"0.1.3\x7f", false},
        {"0.1.\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::isPlausibleVersion(c.text), c.plausible) << c.text;
}

// A program planted in the current folder is never the one started, however
// PATH names the current folder; the fake npm in an absolute entry is.
TEST_F(UpdaterFiles, NpmIsNeverTakenFromTheCurrentFolder) {
    std::string planted = home + "/work";
    ASSERT_TRUE(platform::makeDirs(planted));
    // The script names touch by its full path, so it leaves its mark in the home folder whatever
    // PATH holds.
    const std::string mark = "#!/bin/sh\n/usr/bin/touch \"$HOME/planted-ran\"\n";
    ASSERT_TRUE(platform::writeFile(planted + "/npm", mark + "echo 9.9.9\n", 0755));
    // PerformUpdate goes through the shell, so a planted sh has to be ignored as well as a planted
    // npm.
    ASSERT_TRUE(platform::writeFile(planted + "/sh", mark, 0755));
    CurrentFolder inPlanted(planted);
    env.set("FAKE_NPM_VERSION", "0.1.3");
    updater::UpdateInfo info{"0.1.2", "0.1.3", true, updater::Installer::Npm, "npm install -g @vl-ai/velmo-skill@latest"};
    // Three ways to name the current folder: a dot, an empty entry between two colons, and an
    // empty entry after a final colon.
    for (std::string path : {".:" + fakesDir() + ":/usr/bin:/bin", "/nowhere::" + fakesDir() + ":/usr/bin:/bin",
                             fakesDir() + ":/usr/bin:/bin:"}) {
        SCOPED_TRACE(path);
        env.set("PATH", path);
        auto latest = updater::CheckLatestVersion();
        ASSERT_TRUE(latest.ok()) << latest.error().message();
        EXPECT_EQ(*latest, "0.1.3");
        auto run = updater::PerformUpdate(info);
        ASSERT_TRUE(run.ok()) << run.error().message();
        EXPECT_EQ(run->exitCode, 0);
    }
    // Only the planted npm can be found: no npm at all (and no real npm of
    // the machine is ever asked).
    ASSERT_TRUE(platform::makeDirs(home + "/no-programs"));
    {
        EnvGuard noNpm;
        noNpm.set("PATH", ".:" + home + "/no-programs");
        EXPECT_FALSE(updater::CheckLatestVersion().ok());
        auto run = updater::PerformUpdate(info);
        // Either outcome will do: the shell could not be started, or it ran and reported that the
        // command failed.
        EXPECT_TRUE(!run.ok() || run->exitCode != 0);
    }
    EXPECT_EQ(platform::statPath(home + "/planted-ran").value(), platform::FileKind::Missing);
    // Three PATH values with one query and one install each; the block without npm adds nothing.
    EXPECT_EQ(npmCalls(), 6);
}

TEST_F(UpdaterFiles, ImplausibleNpmAnswersAreFailedQueries) {
    // The fake ends with status 0 here, so the text alone makes the query fail: a second line, an
    // escape sequence, and spaces.
    for (const char* answer : {"0.1.3\n0.1.4", "\x1b[2J0.1.3", "not a version at all"}) {
        env.set("FAKE_NPM_VERSION", answer);
        auto latest = updater::CheckLatestVersion();
        ASSERT_FALSE(latest.ok()) << answer;
        EXPECT_EQ(latest.error().message(), "npm view did not answer with a version");
        // No cache was written in an earlier round, so npm is asked again and the same bad answer
        // is refused here too.
        auto info = updater::GetUpdateInfo("0.1.2");
        EXPECT_EQ(info.LatestVersion, "") << answer;
        EXPECT_EQ(platform::statPath(cacheFile).value(), platform::FileKind::Missing);
    }
}

}  // namespace
