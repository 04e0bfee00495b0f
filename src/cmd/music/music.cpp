// The music group: seven commands, one row each in the table below. A row
// holds all that makes its command: the use line and help, the argument
// rule, the options, the check of its own words and values (which speaks
// before the login is looked at), and the one gateway operation it calls.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/gateway.h"
#include "cmd/music/song_ids.h"
#include "cmd/registry.h"
#include "platform/clock.h"

namespace cmd {
namespace {

// The option values of one music command; it declares only those it has.
struct Values {
    std::int64_t page = 0, size = 0, num = 0, dateType = 0;
    std::string song, text, songs, date;
};

// What a command's check and operation see: its words, its option values,
// and the song ids that create-playlist's check reads from --songs.
struct Input {
    const std::vector<std::string>& args;
    const Values& values;
    std::vector<std::int64_t> songIDs;
};

// One option: an integer or a text, written into its member of Values.
struct Option {
    const char* name = nullptr;  // nullptr: an unused place in the row
    char shorthand = 0;
    std::int64_t Values::*number = nullptr;
    std::string Values::*text = nullptr;
    std::int64_t numberDefault = 0;  // texts default to ""
    const char* usage = "";
};

constexpr Option number(const char* name, char shorthand, std::int64_t Values::*target, std::int64_t def,
                        const char* usage) {
    return {name, shorthand, target, nullptr, def, usage};
}

constexpr Option text(const char* name, char shorthand, std::string Values::*target, const char* usage) {
    return {name, shorthand, nullptr, target, 0, usage};
}

struct MusicCommand {
    const char* use;
    const char* shortText;
    const char* longText;
    std::optional<int> exactArgs;  // none: words are not counted (and not used)
    Option options[3];
    velmo::Result<void> (*check)(Input&);  // nullptr: nothing to check
    velmo::Result<std::string> (*operation)(api::Client&, const Input&);
};

// The mode, and the text that the mode needs.
velmo::Result<void> checkRecommend(Input& in) {
    const std::string& type = in.args.at(0);
    if (type != "guess" && type != "similar" && type != "text") {
        return velmo::Error("type must be 'guess', 'similar' or 'text'");
    }
    if (type == "text" && in.values.text.empty()) return velmo::Error("--text is required for text recommendation");
    if (type == "similar" && in.values.song.empty()) {
        return velmo::Error("--song is required for similar recommendation");
    }
    return velmo::ok();
}

// The --songs list as ids, for the operation.
velmo::Result<void> readSongIDs(Input& in) {
    auto ids = music::parseSongIDs(in.values.songs);
    if (!ids) return ids.error();
    in.songIDs = std::move(*ids);
    return velmo::ok();
}

// The first day of the current month on the local clock, as YYYYMMDD.
std::string firstDayOfThisMonth() {
    platform::LocalTime now = platform::toLocalTime(platform::nowUnixNanos());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d01", now.year, now.month);
    return buf;
}

velmo::Result<std::string> stats(api::Client& client, const Input& in) {
    // Nothing asked for (or day statistics without a day): this month so far.
    if (in.values.dateType == 0 && in.values.date.empty()) return client.Stats(2, firstDayOfThisMonth());
    return client.Stats(in.values.dateType, in.values.date);
}

constexpr MusicCommand kMusicCommands[] = {
    {"charts <rank_id>",
     "Get chart songs (31001=Trending Now, 31002=Rising Stars, 31003=New Releases, 31004=Global Top, "
     "31005=Golden Oldies, 31006=Indie Spotlight)",
     "", 1,
     {number("page", 0, &Values::page, 1, "Page number"), number("size", 0, &Values::size, 20, "Page size")},
     nullptr,
     [](api::Client& c, const Input& in) { return c.Charts(in.args.at(0), in.values.page, in.values.size); }},

    {"create-playlist <name>", "Create a new playlist (optionally with songs)", "", 1,
     {text("songs", 0, &Values::songs,
           "Comma-separated list of song mix_song_id to add (e.g. \"32068120,233125060\")")},
     readSongIDs,
     [](api::Client& c, const Input& in) { return c.CreatePlaylist(in.args.at(0), in.songIDs); }},

    {"favorites", "Get favorite songs", "", std::nullopt, {}, nullptr,
     [](api::Client& c, const Input&) { return c.Favorites(); }},

    {"recent", "Get recently played songs", "", std::nullopt, {}, nullptr,
     [](api::Client& c, const Input&) { return c.Recent(); }},

    {"recommend [guess|similar|text]", "Get song recommendations",
     "Get song recommendations with three modes:\n"
     "  guess    - Personalized recommendations based on user preferences\n"
     "  similar  - Recommend similar songs based on a specified song\n"
     "  text     - Recommend songs based on a text description",
     1,
     {text("song", 's', &Values::song, "Song name for similar recommendation"),
      text("text", 't', &Values::text, "Text description for text recommendation"),
      number("num", 'n', &Values::num, 10, "Number of recommendations")},
     checkRecommend,
     // Every mode passes both texts on; empty ones stay out of the request.
     [](api::Client& c, const Input& in) {
         return c.Recommend(in.args.at(0), in.values.song, in.values.text, in.values.num);
     }},

    {"search <keyword>", "Search songs", "", 1,
     {number("page", 0, &Values::page, 1, "Page number"), number("size", 0, &Values::size, 20, "Page size")},
     nullptr,
     [](api::Client& c, const Input& in) { return c.Search(in.args.at(0), in.values.page, in.values.size); }},

    {"stats", "Get listening statistics", "", std::nullopt,
     {number("date-type", 0, &Values::dateType, 0, "Date type: 0=day, 1=week, 2=month"),
      text("date", 0, &Values::date, "Query date in YYYYMMDD format, e.g. 20260501")},
     nullptr, stats},
};

// One run of a music command: its check, then the client (the login, then
// the device record), then the operation. The gateway's answer goes out
// exactly as received plus one newline (status 0); the first error is
// handed back.
Outcome runMusicCommand(const MusicCommand& command, const cli::Invocation& inv, const RootOptions& root,
                        const Values& values) {
    Input in{inv.args, values, {}};
    if (command.check != nullptr) VELMO_TRY(command.check(in));
    auto client = musicClient(root);
    auto answer = client ? command.operation(*client, in) : client.error();
    if (!answer) return answer.error();
    inv.out << *answer << "\n";
    return 0;
}

}  // namespace

void addMusicCommands(cli::Command& root, const Context& context) {
    auto& group = root.add("music", "Music commands");
    for (const MusicCommand& command : kMusicCommands) {
        auto& c = group.add(command.use, command.shortText, command.longText);
        c.exactArgs = command.exactArgs;
        // The option values live as long as the handler that reads them.
        auto values = std::make_shared<Values>();
        for (const Option& o : command.options) {
            if (o.name == nullptr) continue;
            if (o.number != nullptr) {
                c.flagInt(o.name, o.shorthand, &(*values.*o.number), o.numberDefault, o.usage);
            } else {
                c.flagText(o.name, o.shorthand, &(*values.*o.text), "", o.usage);
            }
        }
        c.handler = context.bind([&command, values](const cli::Invocation& inv, const RootOptions& options) {
            return runMusicCommand(command, inv, options, *values);
        });
    }
}

}  // namespace cmd
