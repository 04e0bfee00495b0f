// The one-day cache of the newest version: update_check.json.

#include <charconv>

#include "state/store.h"
#include "platform/clock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "updater/updater.h"
#include "util/json_read.h"
#include "util/json_write.h"
#include "util/ascii.h"
#include "util/datetime.h"

namespace updater {
namespace {

constexpr std::int64_t kCacheLifetimeSeconds = 24 * 60 * 60;

using velmo::ascii::isDigit;

// The number in text[pos, pos+len) when it is all digits and within
// [lo, hi].
std::optional<int> fixedNumber(const std::string& text, size_t pos, size_t len, int lo, int hi) {
    unsigned v = 0;
    const char* end = text.data() + pos + len;
    auto [stop, ec] = std::from_chars(text.data() + pos, end, v);
    if (ec != std::errc{} || stop != end) return std::nullopt;
    if (v < static_cast<unsigned>(lo) || v > static_cast<unsigned>(hi)) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

Instant now() { return velmo::splitUnixNanos(platform::nowUnixNanos()); }

std::optional<Instant> parseRFC3339(const std::string& s) {
    // 2006-01-02T15:04:05 is the fixed part.
    if (s.size() < 19) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    auto year = fixedNumber(s, 0, 4, 0, 9999);
    auto month = fixedNumber(s, 5, 2, 1, 12);
    if (!year || !month) return std::nullopt;
    auto day = fixedNumber(s, 8, 2, 1, velmo::daysInMonth(*year, *month));
    auto hour = fixedNumber(s, 11, 2, 0, 23);
    auto minute = fixedNumber(s, 14, 2, 0, 59);
    auto second = fixedNumber(s, 17, 2, 0, 59);
    if (!day || !hour || !minute || !second) return std::nullopt;

    size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos + 1 < s.size() && s[pos] == '.' && isDigit(s[pos + 1])) {
        ++pos;
        int digits = 0;
        while (pos < s.size() && isDigit(s[pos])) {
            if (digits < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        for (; digits < 9; ++digits) nanos *= 10;
    }

    std::int64_t offsetSeconds = 0;
    std::string zone = s.substr(pos);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        auto oh = fixedNumber(zone, 1, 2, 0, 23);
        auto om = fixedNumber(zone, 4, 2, 0, 59);
        if (!oh || !om) return std::nullopt;
        offsetSeconds = (*oh * 60 + *om) * 60;
        if (zone[0] == '-') offsetSeconds = -offsetSeconds;
    }

    std::int64_t days = velmo::daysFromCivil(*year, *month, *day);
    std::int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    return Instant{secs, nanos};
}

bool cacheIsFresh(const cacheData& cache, Instant at) {
    if (!cache.LastCheck) return false;
    std::int64_t secs = at.seconds - cache.LastCheck->seconds;
    std::int64_t nanos = static_cast<std::int64_t>(at.nanos) - cache.LastCheck->nanos;
    if (nanos < 0) secs -= 1;
    // Elapsed time is secs + a non-negative fraction below one second, so it
    // is under 86,400 seconds exactly when secs is.
    return secs < kCacheLifetimeSeconds;
}

std::string getCacheDir() { return state::getConfigDir(); }

std::string getCacheFilePath() { return platform::joinPath({getCacheDir(), "update_check.json"}); }

std::optional<cacheData> parseCache(const std::string& text) {
    auto doc = velmo::json::parse(text);
    if (!doc || !doc->isObject()) return std::nullopt;
    cacheData cache;
    if (velmo::json::getString(*doc, "latest_version", cache.LatestVersion)) return std::nullopt;
    if (const auto* last = velmo::json::member(*doc, "last_check"); last != nullptr && !last->isNull()) {
        if (last->kind != velmo::json::Value::Kind::String) return std::nullopt;
        auto t = parseRFC3339(last->text);
        if (!t) return std::nullopt;
        cache.LastCheck = *t;
    }
    return cache;
}

std::optional<cacheData> loadCache() {
    auto text = platform::readFile(getCacheFilePath());
    if (!text) return std::nullopt;
    return parseCache(*text);
}

velmo::Status saveCache(const cacheData& cache) {
    Instant t = cache.LastCheck.value_or(Instant{});
    auto local = platform::toLocalTime(t.seconds * 1000000000LL + t.nanos);
    std::string text = velmo::json::indentedObject({
        {"last_check", velmo::formatRFC3339(local, /*withFraction=*/true)},
        {"latest_version", cache.LatestVersion},
    });
    if (auto err = state::writeStateFile(getCacheFilePath(), text)) {
        return err->wrap("failed to write update cache");
    }
    return std::nullopt;
}

}  // namespace updater
