#include <cstdint>
#include <string>

#include "cmd/music/music.h"
#include "cmd/registry.h"

namespace cmd::music {
namespace {

struct StatsOptions {
    std::int64_t dateType = 0;
    std::string date;
} options;

}  // namespace

void addStatsCommand(cli::Command& group) {
    options = StatsOptions{};
    auto& c = group.add("stats", "Get listening statistics");
    c.handler = notImplemented;
    c.flagInt("date-type", 0, &options.dateType, 0, "Date type: 0=day, 1=week, 2=month");
    c.flagText("date", 0, &options.date, "", "Query date in YYYYMMDD format, e.g. 20260501");
}

}  // namespace cmd::music
