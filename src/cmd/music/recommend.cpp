#include <cstdint>
#include <string>

#include "cmd/music/music.h"
#include "cmd/registry.h"

namespace cmd::music {
namespace {

struct RecommendOptions {
    std::string song;
    std::string text;
    std::int64_t num = 10;
} options;

}  // namespace

void addRecommendCommand(cli::Command& group) {
    options = RecommendOptions{};
    auto& c = group.add(
        "recommend [guess|similar|text]", "Get song recommendations",
        "Get song recommendations with three modes:\n"
        "  guess    - Personalized recommendations based on user preferences\n"
        "  similar  - Recommend similar songs based on a specified song\n"
        "  text     - Recommend songs based on a text description");
    c.exactArgs = 1;
    c.handler = notImplemented;
    c.flagText("song", 's', &options.song, "", "Song name for similar recommendation");
    c.flagText("text", 't', &options.text, "", "Text description for text recommendation");
    c.flagInt("num", 'n', &options.num, 10, "Number of recommendations");
}

}  // namespace cmd::music
