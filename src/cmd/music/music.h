#pragma once
// The music group: one source per command, each adding itself with its
// options under the group.

#include <string>

#include "cli/command.h"
#include "util/result.h"

namespace cmd::music {

void addChartsCommand(cli::Command& group);
void addCreatePlaylistCommand(cli::Command& group);
void addFavoritesCommand(cli::Command& group);
void addRecentCommand(cli::Command& group);
void addRecommendCommand(cli::Command& group);
void addSearchCommand(cli::Command& group);
void addStatsCommand(cli::Command& group);

// Ends a music command: the gateway's answer exactly as received plus one
// newline on standard output (status 0), or the error's message on standard
// error (status 1).
int printAnswer(const cli::Invocation& inv, const velmo::Result<std::string>& answer);

}  // namespace cmd::music
