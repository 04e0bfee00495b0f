/*
 * Sets the POSIX separator; a leading slash alone makes paths absolute.
 */
#include "platform/fs/path.h"

namespace platform {

const char kPathSeparator = '/';

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace platform
