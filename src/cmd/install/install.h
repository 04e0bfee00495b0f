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

// Reads the whole source and writes it to the destination, created with
// 0644 or emptied and overwritten.
velmo::Status copyFile(const std::string& src, const std::string& dst);

// Copies the source tree into the destination, entries in ascending byte
// order, each subfolder's tree before the entry after it. Only creates and
// overwrites; stops at the first error, keeping what was copied.
velmo::Status copyDir(const std::string& src, const std::string& dst);

}  // namespace cmd::install
