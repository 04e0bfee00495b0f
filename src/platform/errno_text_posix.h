#pragma once
// The C library's description of an errno value as it stands inside a
// message. Used by the POSIX halves of the platform layer only.

#include <cstring>
#include <string>

#include "util/text.h"

namespace platform::posix {

// "no such file or directory" for ENOENT.
inline std::string errnoText(int err) { return velmo::text::lowerFirstLetter(std::strerror(err)); }

}  // namespace platform::posix
