#include "cmd/music/music.h"

#include <ostream>

#include "cmd/registry.h"

namespace cmd {

void addMusicCommands(cli::Command& root) {
    auto& group = root.add("music", "Music commands");
    music::addChartsCommand(group);
    music::addCreatePlaylistCommand(group);
    music::addFavoritesCommand(group);
    music::addRecentCommand(group);
    music::addRecommendCommand(group);
    music::addSearchCommand(group);
    music::addStatsCommand(group);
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
