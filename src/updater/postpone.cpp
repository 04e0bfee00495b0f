// The hour's pause after a failed start-up query: update_check_failed.json.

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

constexpr std::int64_t kPostponeSeconds = 60 * 60;

// A missing, damaged or incomplete file gives nothing, which startupCheckPostponed takes as no
// pause, so a bad file cannot hold the query back.
std::optional<Instant> loadFailedAt() {
    auto text = platform::readFile(getFailedCheckPath());
    if (!text) return std::nullopt;
    auto doc = velmo::json::parse(*text);
    if (!doc || !doc->isObject()) return std::nullopt;
    const auto* failed = velmo::json::member(*doc, "failed_at");
    if (failed == nullptr || failed->kind != velmo::json::Value::Kind::String) return std::nullopt;
    return velmo::parseRFC3339(failed->text);
}

}  // namespace

std::string getFailedCheckPath() { return state::configFilePath("update_check_failed.json"); }

bool startupCheckPostponed(Instant at) {
    auto failed = loadFailedAt();
    if (!failed) return false;
    // Negative when the failure lies in the future.
    std::int64_t secs = velmo::wholeSecondsBetween(*failed, at);
    // A failure at 10:00:00 pauses the query through 10:59:59; at 11:00:00 the count is 3600 and
    // the pause is over. The lower bound ends the pause when the clock was set back after the
    // failure, which could otherwise stretch it far beyond an hour.
    return secs >= 0 && secs < kPostponeSeconds;
}

velmo::Result<void> postponeStartupCheck(Instant at) {
    auto local = platform::toLocalTime(at.seconds * 1000000000LL + at.nanos);
    std::string text = velmo::json::indentedObject({{"failed_at", velmo::formatRFC3339(local, /*withFraction=*/true)}});
    VELMO_TRY_WRAP(state::writeStateFile(getFailedCheckPath(), text), "failed to write the failed update check");
    return velmo::ok();
}

// The result can be ignored: a file that stays behind loses its effect once its hour has passed.
void clearStartupPostponement() { (void)platform::removeFile(getFailedCheckPath()); }

}  // namespace updater
