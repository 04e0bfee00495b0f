#include "cmd/music/music.h"
#include "cmd/registry.h"

namespace cmd::music {

void addRecentCommand(cli::Command& group) {
    auto& c = group.add("recent", "Get recently played songs");
    c.handler = notImplemented;
}

}  // namespace cmd::music
