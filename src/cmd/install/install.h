#pragma once
// The skill installer: copies SKILL.md and its references folder from the
// program's own installation into the agent platforms' skills folders.

#include <string>

#include "util/result.h"

namespace cmd::install {

// The nearest SKILL.md from the executable's real folder upwards to the
// root, as a full path; empty when there is none.
std::string findSKILLMD(const std::string& executablePath);

// True when the path names an existing folder, links followed.
bool dirExists(const std::string& path);

// Makes sure a real folder stands at the path, creating it (and missing
// parents) when nothing does. A link there is an error, never followed; a
// link among the parents is followed.
velmo::Status makeOwnDir(const std::string& path);

// Copies a regular source file (a link or special file is refused) as a new
// 0644 file renamed over the destination, so that whatever was at the
// destination, a link included, is replaced rather than written through.
velmo::Status copyFile(const std::string& src, const std::string& dst);

// Copies the source tree into the destination, entries in ascending byte
// order, each subfolder's tree before the entry after it. Only real folders
// and regular files are copied, on both sides no link is followed. Only
// creates and overwrites; stops at the first error, keeping what was copied.
velmo::Status copyDir(const std::string& src, const std::string& dst);

}  // namespace cmd::install
