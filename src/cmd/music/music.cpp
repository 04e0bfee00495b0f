#include "cmd/music/music.h"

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

}  // namespace cmd
