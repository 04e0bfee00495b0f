#include <cstdint>
#include <ostream>
#include <string>

#include "api/client.h"
#include "cmd/music/music.h"
#include "cmd/music/song_ids.h"

namespace cmd::music {
namespace {

struct CreatePlaylistOptions {
    std::string songs;
} options;

int runCreatePlaylist(const cli::Invocation& inv) {
    api::Client client = api::NewClient();
    auto songs = parseSongIds(options.songs);
    if (!songs) {
        inv.err << songs.error().message() << "\n";
        return 1;
    }
    return printAnswer(inv, client.CreatePlaylist(inv.args.at(0), *songs));
}

}  // namespace

void addCreatePlaylistCommand(cli::Command& group) {
    options = CreatePlaylistOptions{};
    auto& c = group.add("create-playlist <name>", "Create a new playlist (optionally with songs)");
    c.exactArgs = 1;
    c.handler = runCreatePlaylist;
    c.flagText("songs", 0, &options.songs, "",
               "Comma-separated list of song mix_song_id to add (e.g. \"32068120,233125060\")");
}

}  // namespace cmd::music
