#include <cstdint>

#include "api/client.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

struct ChartsOptions {
    std::int64_t page = 1;
    std::int64_t size = 20;
} options;

int runCharts(const cli::Invocation& inv) {
    api::Client client = api::NewClient();
    return printAnswer(inv, client.Charts(inv.args.at(0), options.page, options.size));
}

}  // namespace

void addChartsCommand(cli::Command& group) {
    options = ChartsOptions{};
    auto& c = group.add("charts <rank_id>",
                        "Get chart songs (31001=Trending Now, 31002=Rising Stars, 31003=New "
                        "Releases, 31004=Global Top, 31005=Golden Oldies, 31006=Indie Spotlight)");
    c.exactArgs = 1;
    c.handler = runCharts;
    c.flagInt("page", 0, &options.page, 1, "Page number");
    c.flagInt("size", 0, &options.size, 20, "Page size");
}

}  // namespace cmd::music
