#pragma once
// The music group: one source per command, each adding itself with its
// options under the group.

#include "cli/command.h"

namespace cmd::music {

void addChartsCommand(cli::Command& group);
void addCreatePlaylistCommand(cli::Command& group);
void addFavoritesCommand(cli::Command& group);
void addRecentCommand(cli::Command& group);
void addRecommendCommand(cli::Command& group);
void addSearchCommand(cli::Command& group);
void addStatsCommand(cli::Command& group);

}  // namespace cmd::music
