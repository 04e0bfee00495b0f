#pragma once
// The --songs list of create-playlist: comma-separated song ids.

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace cmd::music {

// One id: an optional + or -, then decimal digits only, within the signed
// 64-bit range. Errors repeat the text and give the reason:
// `parsing "x": invalid syntax`, `parsing "99999999999999999999": value out of range`.
velmo::Result<std::int64_t> parseSongID(std::string_view s);

// The ids in order, duplicates kept: white space around the value and around
// each piece is ignored, empty pieces are skipped. The first bad piece fails
// with `invalid song id "<piece>": <reason>`.
velmo::Result<std::vector<std::int64_t>> parseSongIDs(std::string_view value);

}  // namespace cmd::music
