/*
 * Adds the create-playlist command and runs it in two stages: the --songs text is first turned
 * into ids, then a client sends the name and ids to the gateway. Both stages end in an exit
 * status, the second through printAnswer.
 */
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "cmd/gateway.h"
#include "cmd/music/music.h"
#include "cmd/music/song_ids.h"

namespace cmd::music {
namespace {

struct CreatePlaylistOptions {
    std::string songs;
};

int runCreatePlaylist(const cli::Invocation& inv, const RootOptions& root, const CreatePlaylistOptions& options) {
    // Parsing comes before the client is made, so a bad id ends the command with status 1 and no
    // playlist is created.
    auto songs = parseSongIds(options.songs);
    if (!songs) {
        inv.err << songs.error().message() << "\n";
        return 1;
    }
    auto client = musicClient(root);
    return printAnswer(inv, client ? client->CreatePlaylist(inv.args.at(0), *songs) : client.error());
}

}  // namespace

void addCreatePlaylistCommand(cli::Command& group, const Context& context) {
    // The option values live as long as the handler that reads them.
    auto options = std::make_shared<CreatePlaylistOptions>();
    auto& c = group.add("create-playlist <name>", "Create a new playlist (optionally with songs)");
    c.exactArgs = 1;
    c.handler = context.bind([options](const cli::Invocation& inv, const RootOptions& root) {
        return runCreatePlaylist(inv, root, *options);
    });
    c.flagText("songs", 0, &options->songs, "",
               "Comma-separated list of song mix_song_id to add (e.g. \"32068120,233125060\")");
}

}  // namespace cmd::music
