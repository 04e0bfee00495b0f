/*
 * Walks up the folder tree from the program's file, testing one candidate path per level until one
 * exists or no level is left.
 */
#include "cmd/install/install.h"
#include "platform/env.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace cmd::install {

velmo::Result<std::string> findSKILLMD(const std::string& executablePath) {
    std::string exe = executablePath;
    // If links cannot be resolved, the search starts from the path as given.
    if (auto real = platform::resolveSymlinks(exe)) exe = *real;
    std::string dir = platform::dirName(exe);
    for (;;) {
        std::string candidate = platform::joinPath({dir, "SKILL.md"});
        auto kind = platform::statPath(candidate);
        // A failed stat is treated like a missing file: the search moves up.
        if (kind && *kind != platform::FileKind::Missing) return candidate;
        std::string parent = platform::dirName(dir);
        if (parent == dir) return velmo::Error("SKILL.md not found");
        dir = parent;
    }
}

}  // namespace cmd::install
