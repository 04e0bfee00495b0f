/*
 * Adds the charts command to a group and runs it. The handler makes a gateway client from the root
 * options, asks for one page of the chart named by the argument, and leaves output and exit status
 * to printAnswer.
 */
#include <cstdint>
#include <memory>

#include "cmd/gateway.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

struct ChartsOptions {
    std::int64_t page = 1;
    std::int64_t size = 20;
};

int runCharts(const cli::Invocation& inv, const RootOptions& root, const ChartsOptions& options) {
    auto client = musicClient(root);
    // at(0) relies on exactArgs being 1 below. Without a client, its error takes the answer's
    // place and no request is made.
    return printAnswer(inv, client ? client->Charts(inv.args.at(0), options.page, options.size) : client.error());
}

}  // namespace

void addChartsCommand(cli::Command& group, const Context& context) {
    // The option values live as long as the handler that reads them.
    auto options = std::make_shared<ChartsOptions>();
    auto& c = group.add("charts <rank_id>",
                        "Get chart songs (31001=Trending Now, 31002=Rising Stars, 31003=New "
                        "Releases, 31004=Global Top, 31005=Golden Oldies, 31006=Indie Spotlight)");
    c.exactArgs = 1;
    c.handler = context.bind([options](const cli::Invocation& inv, const RootOptions& root) {
        return runCharts(inv, root, *options);
    });
    c.flagInt("page", 0, &options->page, 1, "Page number");
    c.flagInt("size", 0, &options->size, 20, "Page size");
}

}  // namespace cmd::music
