#include "state/qr_image.h"

#include <vector>

#include "platform/env.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace state {
namespace {

// The usual name first, then this user's own where users share the folder.
std::vector<std::string> imagePaths() {
    std::vector<std::string> paths = {platform::joinPath({platform::tempDir(), "velmo-qrcode.png"})};
    if (auto uid = platform::sharedTempUserID()) {
        paths.push_back(platform::joinPath({platform::tempDir(), "velmo-qrcode-" + *uid + ".png"}));
    }
    return paths;
}

}  // namespace

velmo::Result<std::string> writeQRImage(const std::string& bytes) {
    // A new file of our own renamed over the name: a link planted there is
    // replaced, never followed, and the path returned always names our file.
    velmo::Result<void> written;
    for (const auto& path : imagePaths()) {
        written = platform::writeFileAtomic(path, bytes, 0600);
        if (written) return path;
    }
    return written.error();
}

void removeQRImage() {
    for (const auto& path : imagePaths()) (void)platform::removeFile(path);
}

}  // namespace state
