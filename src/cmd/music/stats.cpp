#include <cstdint>
#include <memory>
#include <cstdio>
#include <string>

#include "cmd/gateway.h"
#include "cmd/music/music.h"
#include "platform/clock.h"

namespace cmd::music {
namespace {

struct StatsOptions {
    std::int64_t dateType = 0;
    std::string date;
};

// The first day of the current month on the local clock, as YYYYMMDD.
std::string firstDayOfThisMonth() {
    platform::LocalTime now = platform::toLocalTime(platform::nowUnixNanos());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d01", now.year, now.month);
    return buf;
}

int runStats(const cli::Invocation& inv, const RootOptions& root, const StatsOptions& options) {
    std::int64_t dateType = options.dateType;
    std::string date = options.date;
    // Nothing asked for (or day statistics without a day): this month so far.
    if (dateType == 0 && date.empty()) {
        dateType = 2;
        date = firstDayOfThisMonth();
    }
    auto client = musicClient(root);
    return printAnswer(inv, client ? client->Stats(dateType, date) : client.error());
}

}  // namespace

void addStatsCommand(cli::Command& group, const Context& context) {
    // The option values live as long as the handler that reads them.
    auto options = std::make_shared<StatsOptions>();
    auto& c = group.add("stats", "Get listening statistics");
    c.handler = context.bind([options](const cli::Invocation& inv, const RootOptions& root) {
        return runStats(inv, root, *options);
    });
    c.flagInt("date-type", 0, &options->dateType, 0, "Date type: 0=day, 1=week, 2=month");
    c.flagText("date", 0, &options->date, "", "Query date in YYYYMMDD format, e.g. 20260501");
}

}  // namespace cmd::music
