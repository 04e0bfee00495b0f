/*
 * Adds the favorites command, which has no options of its own, so runFavorites is bound directly;
 * a client error reaches printAnswer in place of an answer.
 */
#include "cmd/gateway.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

int runFavorites(const cli::Invocation& inv, const RootOptions& root) {
    auto client = musicClient(root);
    return printAnswer(inv, client ? client->Favorites() : client.error());
}

}  // namespace

void addFavoritesCommand(cli::Command& group, const Context& context) {
    auto& c = group.add("favorites", "Get favorite songs");
    c.handler = context.bind(runFavorites);
}

}  // namespace cmd::music
