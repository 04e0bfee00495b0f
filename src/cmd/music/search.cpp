#include <cstdint>

#include "api/client.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

struct SearchOptions {
    std::int64_t page = 1;
    std::int64_t size = 20;
} options;

int runSearch(const cli::Invocation& inv) {
    api::Client client = api::NewClient();
    return printAnswer(inv, client.Search(inv.args.at(0), options.page, options.size));
}

}  // namespace

void addSearchCommand(cli::Command& group) {
    options = SearchOptions{};
    auto& c = group.add("search <keyword>", "Search songs");
    c.exactArgs = 1;
    c.handler = runSearch;
    c.flagInt("page", 0, &options.page, 1, "Page number");
    c.flagInt("size", 0, &options.size, 20, "Page size");
}

}  // namespace cmd::music
