/*
 * Works out the state-file paths below the user's home and keeps them in strings shared by the
 * file. Until initStatePaths has run, the path getters return empty strings.
 */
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
std::string deviceFile, authFile, qrcodeFile;
}

void initStatePaths() {
    std::string dir = getConfigDir();
    deviceFile = platform::joinPath({dir, "device.json"});
    authFile = platform::joinPath({dir, "auth.json"});
    qrcodeFile = platform::joinPath({dir, "qrcode.json"});
}

// The getters return references to the shared strings, so another initStatePaths call changes what
// holders see.
const std::string& deviceFilePath() { return deviceFile; }
const std::string& authFilePath() { return authFile; }
const std::string& qrcodeFilePath() { return qrcodeFile; }

}  // namespace auth
