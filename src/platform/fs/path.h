#pragma once
// Path joining and cleaning with the platform's separator, lexically (no
// file-system access): empty parts are dropped, "." and ".." are resolved
// where possible, repeated separators fold into one.

#include <initializer_list>
#include <string>

namespace platform {

extern const char kPathSeparator;  // '/' on POSIX, '\\' on Windows

std::string cleanPath(const std::string& path);
std::string joinPath(std::initializer_list<std::string> parts);
// The folder part of a path, cleaned ("/a/b" gives "/a", "/" gives "/").
std::string dirName(const std::string& path);
// The last element of a path.
std::string baseName(const std::string& path);
// Whether the path names the same place from any working folder: "/…" on
// POSIX; "X:\…", "X:/…" or a "\\server\share" path on Windows.
bool isAbsolutePath(const std::string& path);

}  // namespace platform
