#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "cmd/music/music.h"
#include "cmd/registry.h"
#include "util/strconv.h"
#include "util/text.h"

namespace cmd::music {
namespace {

struct CreatePlaylistOptions {
    std::string songs;
} options;

// The --songs list: comma-separated ids, white space around each ignored,
// empty pieces skipped, duplicates kept in order.
velmo::Result<std::vector<std::int64_t>> parseSongIds(const std::string& value) {
    std::vector<std::int64_t> ids;
    if (velmo::text::trimSpace(value).empty()) return ids;
    for (std::string_view piece : velmo::text::split(value, ',')) {
        piece = velmo::text::trimSpace(piece);
        if (piece.empty()) continue;
        auto id = velmo::parseInt64(piece);
        if (!id) {
            return velmo::Error("invalid song id " + velmo::text::quote(piece) + ": " + id.error().message());
        }
        ids.push_back(*id);
    }
    return ids;
}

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
