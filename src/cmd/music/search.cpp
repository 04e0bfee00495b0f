#include <cstdint>

#include "cmd/music/music.h"
#include "cmd/registry.h"

namespace cmd::music {
namespace {

struct SearchOptions {
    std::int64_t page = 1;
    std::int64_t size = 20;
} options;

}  // namespace

void addSearchCommand(cli::Command& group) {
    options = SearchOptions{};
    auto& c = group.add("search <keyword>", "Search songs");
    c.exactArgs = 1;
    c.handler = notImplemented;
    c.flagInt("page", 0, &options.page, 1, "Page number");
    c.flagInt("size", 0, &options.size, 20, "Page size");
}

}  // namespace cmd::music
