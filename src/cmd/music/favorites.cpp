#include "cmd/music/music.h"
#include "cmd/registry.h"

namespace cmd::music {

void addFavoritesCommand(cli::Command& group) {
    auto& c = group.add("favorites", "Get favorite songs");
    c.handler = notImplemented;
}

}  // namespace cmd::music
