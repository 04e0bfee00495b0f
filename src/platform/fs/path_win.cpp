#include "platform/fs/path.h"

#include "util/ascii.h"

namespace platform {

const char kPathSeparator = '\\';

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool isAbsolutePath(const std::string& path) {
    // "C:foo" and "\foo" hang on the current folder of a drive or on the
    // current drive, so only a drive with its root and a share count.
    if (path.size() >= 3 && velmo::ascii::isLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) return true;
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

}  // namespace platform
