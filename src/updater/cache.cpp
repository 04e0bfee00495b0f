// The one-day cache of the newest version: update_check.json.

#include "platform/clock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "state/store.h"
#include "updater/updater_internal.h"
#include "util/datetime.h"
#include "util/json_read.h"
#include "util/json_write.h"

namespace updater {
namespace {

constexpr std::int64_t kCacheLifetimeSeconds = 24 * 60 * 60;

}  // namespace

Instant now() { return velmo::splitUnixNanos(platform::nowUnixNanos()); }

bool cacheIsFresh(const cacheData& cache, Instant at) {
    if (!cache.LastCheck) return false;
    // The time since is under a day exactly when its whole seconds are.
    return velmo::wholeSecondsBetween(*cache.LastCheck, at) < kCacheLifetimeSeconds;
}

std::string getCacheFilePath() { return state::configFilePath("update_check.json"); }

// A missing or null last_check still yields a record, with LastCheck unset: cacheIsFresh rejects
// it, but GetUpdateInfo can fall back on its version when the query fails. A last_check of another
// type, or one that does not parse, discards the record altogether.
std::optional<cacheData> parseCache(const std::string& text) {
    auto doc = velmo::json::parse(text);
    if (!doc || !doc->isObject()) return std::nullopt;
    cacheData cache;
    if (!velmo::json::getString(*doc, "latest_version", cache.LatestVersion)) return std::nullopt;
    if (const auto* last = velmo::json::member(*doc, "last_check"); last != nullptr && !last->isNull()) {
        if (last->kind != velmo::json::Value::Kind::String) return std::nullopt;
        auto t = velmo::parseRFC3339(last->text);
        if (!t) return std::nullopt;
        cache.LastCheck = *t;
    }
    return cache;
}

std::optional<cacheData> loadCache() {
    // With no configuration folder the path is empty and the read fails, which looks the same to
    // callers as having no cache.
    auto text = platform::readFile(getCacheFilePath());
    if (!text) return std::nullopt;
    return parseCache(*text);
}

velmo::Result<void> saveCache(const cacheData& cache) {
    // An unset LastCheck is written as a default Instant, so the saved file has a timestamp in
    // either case.
    Instant t = cache.LastCheck.value_or(Instant{});
    // Joins the two parts that now() split: 5 seconds and 20 nanoseconds give 5000000020.
    auto local = platform::toLocalTime(t.seconds * 1000000000LL + t.nanos);
    std::string text = velmo::json::indentedObject({
        {"last_check", velmo::formatRFC3339(local, /*withFraction=*/true)},
        {"latest_version", cache.LatestVersion},
    });
    VELMO_TRY_WRAP(state::writeStateFile(getCacheFilePath(), text), "failed to write update cache");
    return velmo::ok();
}

}  // namespace updater
