#include <cstdint>
#include <ostream>
#include <string>

#include "api/client.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

struct RecommendOptions {
    std::string song;
    std::string text;
    std::int64_t num = 10;
} options;

int runRecommend(const cli::Invocation& inv) {
    api::Client client = api::NewClient();
    const std::string& type = inv.args.at(0);
    if (type != "guess" && type != "similar" && type != "text") {
        inv.err << "type must be 'guess', 'similar' or 'text'\n";
        return 1;
    }
    if (type == "text" && options.text.empty()) {
        inv.err << "--text is required for text recommendation\n";
        return 1;
    }
    if (type == "similar" && options.song.empty()) {
        inv.err << "--song is required for similar recommendation\n";
        return 1;
    }
    // Every mode passes both texts on; empty ones stay out of the request.
    return printAnswer(inv, client.Recommend(type, options.song, options.text, options.num));
}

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
    c.handler = runRecommend;
    c.flagText("song", 's', &options.song, "", "Song name for similar recommendation");
    c.flagText("text", 't', &options.text, "", "Text description for text recommendation");
    c.flagInt("num", 'n', &options.num, 10, "Number of recommendations");
}

}  // namespace cmd::music
