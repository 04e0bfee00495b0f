#include "api/client.h"
#include "cmd/music/music.h"

namespace cmd::music {
namespace {

int runRecent(const cli::Invocation& inv) {
    api::Client client = api::NewClient();
    return printAnswer(inv, client.Recent());
}

}  // namespace

void addRecentCommand(cli::Command& group) {
    auto& c = group.add("recent", "Get recently played songs");
    c.handler = runRecent;
}

}  // namespace cmd::music
