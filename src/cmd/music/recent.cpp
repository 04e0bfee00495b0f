/*
 * Adds the recent command, bound directly to runRecent because it has no option values to carry;
 * printAnswer receives either the gateway's answer or the client's error.
 */
#include "cmd/gateway.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

int runRecent(const cli::Invocation& inv, const RootOptions& root) {
    auto client = musicClient(root);
    return printAnswer(inv, client ? client->Recent() : client.error());
}

}  // namespace

void addRecentCommand(cli::Command& group, const Context& context) {
    auto& c = group.add("recent", "Get recently played songs");
    c.handler = context.bind(runRecent);
}

}  // namespace cmd::music
