/*
 * Adds the search command to a group and runs it. The handler takes the keyword from the single
 * argument and the paging from the shared options, and printAnswer turns the gateway's answer or
 * the client's error into output and status.
 */
#include <cstdint>
#include <memory>

#include "cmd/gateway.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

struct SearchOptions {
    std::int64_t page = 1;
    std::int64_t size = 20;
};

int runSearch(const cli::Invocation& inv, const RootOptions& root, const SearchOptions& options) {
    auto client = musicClient(root);
    return printAnswer(inv, client ? client->Search(inv.args.at(0), options.page, options.size) : client.error());
}

}  // namespace

void addSearchCommand(cli::Command& group, const Context& context) {
    // The option values live as long as the handler that reads them.
    auto options = std::make_shared<SearchOptions>();
    // A keyword of several words must be quoted in the shell to count as one argument.
    auto& c = group.add("search <keyword>", "Search songs");
    c.exactArgs = 1;
    c.handler = context.bind([options](const cli::Invocation& inv, const RootOptions& root) {
        return runSearch(inv, root, *options);
    });
    c.flagInt("page", 0, &options->page, 1, "Page number");
    c.flagInt("size", 0, &options->size, 20, "Page size");
}

}  // namespace cmd::music
