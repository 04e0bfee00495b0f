#pragma once
// The music group: one source per command, each adding itself with its
// options under the group.

#include <string>

#include "cli/command.h"
#include "cmd/context.h"
#include "util/result.h"

namespace cmd::music {

void addChartsCommand(cli::Command& group, const Context& context);
void addCreatePlaylistCommand(cli::Command& group, const Context& context);
void addFavoritesCommand(cli::Command& group, const Context& context);
void addRecentCommand(cli::Command& group, const Context& context);
void addRecommendCommand(cli::Command& group, const Context& context);
void addSearchCommand(cli::Command& group, const Context& context);
void addStatsCommand(cli::Command& group, const Context& context);

// Ends a music command: the gateway's answer exactly as received plus one
// newline on standard output (status 0), or the error's message on standard
// error (status 1).
int printAnswer(const cli::Invocation& inv, const velmo::Result<std::string>& answer);

}  // namespace cmd::music
