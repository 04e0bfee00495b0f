/*
 * Turns a comma-separated text into signed 64-bit ids. parseSongIDs cuts and trims the pieces and
 * stops at the first one parseSongID rejects, wrapping its reason; ids read before that are
 * dropped with the list.
 */
#include "cmd/music/song_ids.h"

#include <charconv>
#include <string>

#include "util/quote.h"
#include "util/text.h"

namespace cmd::music {
namespace {

velmo::Error parseError(std::string_view s, const char* reason) {
    return velmo::Error("parsing " + velmo::text::quote(std::string(s)) + ": " + reason);
}

}  // namespace

velmo::Result<std::int64_t> parseSongID(std::string_view s) {
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // Catches both an empty text and a lone sign.
    if (digits.empty()) return parseError(s, "invalid syntax");
    // A run of digits too long for 64 bits is out of range even if a bad
    // character follows it.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
    // The magnitude is read unsigned, so 2^63 fits, and from_chars takes no sign here: "+-5" stops
    // at the second sign as invalid syntax.
    std::uint64_t n = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, ec] = std::from_chars(digits.data(), end, n);
    if (ec == std::errc::result_out_of_range) return parseError(s, "value out of range");
    if (ec != std::errc{} || stop != end) return parseError(s, "invalid syntax");
    // The negative side reaches one further: 9223372036854775808 is out of range, but the same
    // digits after a minus are accepted.
    if (n > kLimit || (!negative && n == kLimit)) return parseError(s, "value out of range");
    // That magnitude has no positive int64 form to negate, so it is returned as a constant.
    if (negative) return n == kLimit ? INT64_MIN : -static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

velmo::Result<std::vector<std::int64_t>> parseSongIDs(std::string_view value) {
    std::vector<std::int64_t> ids;
    if (velmo::text::trimSpace(value).empty()) return ids;
    for (std::string_view piece : velmo::text::split(value, ',')) {
        piece = velmo::text::trimSpace(piece);
        if (piece.empty()) continue;
        auto id = parseSongID(piece);
        if (!id) return velmo::Error("invalid song id " + velmo::text::quote(std::string(piece)) + ": " + id.error().message());
        ids.push_back(*id);
    }
    return ids;
}

}  // namespace cmd::music
