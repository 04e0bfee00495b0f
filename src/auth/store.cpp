#include "auth/store.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace auth {

std::string getConfigDir() {
    std::string home;
    if (auto h = platform::userHomeDir()) {
        home = *h;
    } else {
        home = platform::envOrEmpty("HOME");
    }
    std::string dir = platform::joinPath({home, ".config", "velmo-cli"});
    (void)platform::makeDirs(dir, 0755);
    return dir;
}

namespace {
std::string configDir;
}

void initStatePaths() { configDir = getConfigDir(); }

}  // namespace auth
