/*
 * Adds the recommend command, which has three modes chosen by its one argument. The handler checks
 * the mode and the option that mode depends on, then makes a client and sends the request. Option
 * parsing fills a shared options object that the handler reads when it runs, so the checks see the
 * final values.
 */
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "cmd/gateway.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

struct RecommendOptions {
    std::string song;
    std::string text;
    std::int64_t num = 10;
};

int runRecommend(const cli::Invocation& inv, const RootOptions& root, const RecommendOptions& options) {
    const std::string& type = inv.args.at(0);
    // The match is exact and case-sensitive: "Guess" is refused with status 1 before a client is
    // made.
    if (type != "guess" && type != "similar" && type != "text") {
        inv.err << "type must be 'guess', 'similar' or 'text'\n";
        return 1;
    }
    if (type == "text" && options.text.empty()) {
        inv.err << "--text is required for text recommendation\n";
        return 1;
    }
    // Only the option belonging to the chosen mode is required: "similar" with just --text stops
    // here, while "guess" passes with neither.
    if (type == "similar" && options.song.empty()) {
        inv.err << "--song is required for similar recommendation\n";
        return 1;
    }
    // Every mode passes both texts on; empty ones stay out of the request.
    auto client = musicClient(root);
    return printAnswer(inv, client ? client->Recommend(type, options.song, options.text, options.num) : client.error());
}

}  // namespace

void addRecommendCommand(cli::Command& group, const Context& context) {
    // The option values live as long as the handler that reads them.
    auto options = std::make_shared<RecommendOptions>();
    auto& c = group.add(
        "recommend [guess|similar|text]", "Get song recommendations",
        "Get song recommendations with three modes:\n"
        "  guess    - Personalized recommendations based on user preferences\n"
        "  similar  - Recommend similar songs based on a specified song\n"
        "  text     - Recommend songs based on a text description");
    // runRecommend reads the mode with at(0), so the argument count must be settled before it
    // runs.
    c.exactArgs = 1;
    c.handler = context.bind([options](const cli::Invocation& inv, const RootOptions& root) {
        return runRecommend(inv, root, *options);
    });
    c.flagText("song", 's', &options->song, "", "Song name for similar recommendation");
    c.flagText("text", 't', &options->text, "", "Text description for text recommendation");
    c.flagInt("num", 'n', &options->num, 10, "Number of recommendations");
}

}  // namespace cmd::music
