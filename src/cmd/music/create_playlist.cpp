#include <string>

#include "cmd/music/music.h"
#include "cmd/registry.h"

namespace cmd::music {
namespace {

struct CreatePlaylistOptions {
    std::string songs;
} options;

}  // namespace

void addCreatePlaylistCommand(cli::Command& group) {
    options = CreatePlaylistOptions{};
    auto& c = group.add("create-playlist <name>", "Create a new playlist (optionally with songs)");
    c.exactArgs = 1;
    c.handler = notImplemented;
    c.flagText("songs", 0, &options.songs, "",
               "Comma-separated list of song mix_song_id to add (e.g. \"32068120,233125060\")");
}

}  // namespace cmd::music
