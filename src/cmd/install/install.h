#pragma once
// The skill installer: copies SKILL.md and its references folder from the
// program's own installation into the agent platforms' skills folders.

#include <cstddef>
#include <string>

#include "util/result.h"

namespace cmd::install {

// The nearest SKILL.md from the executable's real folder upwards to the
// root, as a full path; the error "SKILL.md not found" when there is none.
velmo::Result<std::string> findSKILLMD(const std::string& executablePath);

// Skill files are a few KiB; anything near this is not a skill.
inline constexpr std::size_t kMaxSkillFileBytes = 16 << 20;

}  // namespace cmd::install
