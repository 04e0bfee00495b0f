#include "api/client.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

int runFavorites(const cli::Invocation& inv) {
    api::Client client = api::NewClient();
    return printAnswer(inv, client.Favorites());
}

}  // namespace

void addFavoritesCommand(cli::Command& group) {
    auto& c = group.add("favorites", "Get favorite songs");
    c.handler = runFavorites;
}

}  // namespace cmd::music
