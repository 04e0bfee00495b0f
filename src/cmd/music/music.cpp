#include "cmd/music/music.h"

#include <ostream>

#include "cmd/registry.h"

namespace cmd {

void addMusicCommands(cli::Command& root, const Context& context) {
    auto& group = root.add("music", "Music commands");
    music::addChartsCommand(group, context);
    music::addCreatePlaylistCommand(group, context);
    music::addFavoritesCommand(group, context);
    music::addRecentCommand(group, context);
    music::addRecommendCommand(group, context);
    music::addSearchCommand(group, context);
    music::addStatsCommand(group, context);
}

namespace music {

int printAnswer(const cli::Invocation& inv, const velmo::Result<std::string>& answer) {
    if (!answer) {
        inv.err << answer.error().message() << "\n";
        return 1;
    }
    inv.out << *answer << "\n";
    return 0;
}

}  // namespace music
}  // namespace cmd
