#include "util/base64.h"

#include <array>
#include <cstdint>

namespace velmo::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> makeDecodeMap() {
    std::array<std::uint8_t, 256> m{};
    for (auto& v : m) v = 0xFF;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) m[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return m;
}
constexpr auto kDecodeMap = makeDecodeMap();

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Decodes one group of up to four characters starting at si (line breaks
// skipped) and appends its bytes to out. Returns false when the group is bad;
// a padded group followed by more text still yields its bytes, then fails.
bool decodeGroup(std::string_view src, std::size_t& si, bool padded, std::string& out) {
    std::uint8_t dbuf[4] = {0, 0, 0, 0};
    int dlen = 4;
    bool ok = true;
    for (int j = 0; j < 4; ++j) {
        if (si == src.size()) {
            if (j == 0) return true;
            if (j == 1 || padded) return false;
            dlen = j;
            break;
        }
        char in = src[si++];
        std::uint8_t v = kDecodeMap[static_cast<unsigned char>(in)];
        if (v != 0xFF) {
            dbuf[j] = v;
            continue;
        }
        if (isLineBreak(in)) {
            --j;
            continue;
        }
        if (!padded || in != '=') return false;
        // Fill characters: only after two or three characters of a group, and
        // "==" after two.
        if (j < 2) return false;
        if (j == 2) {
            while (si < src.size() && isLineBreak(src[si])) ++si;
            if (si == src.size() || src[si] != '=') return false;
            ++si;
        }
        while (si < src.size() && isLineBreak(src[si])) ++si;
        if (si < src.size()) ok = false;  // text after the fill
        dlen = j;
        break;
    }
    std::uint32_t val = (std::uint32_t{dbuf[0]} << 18) | (std::uint32_t{dbuf[1]} << 12) |
                        (std::uint32_t{dbuf[2]} << 6) | std::uint32_t{dbuf[3]};
    char bytes[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8), static_cast<char>(val)};
    out.append(bytes, static_cast<std::size_t>(dlen - 1));
    if (!ok) si = src.size();
    return ok;
}

Decoded decode(std::string_view text, bool padded) {
    Decoded d;
    d.bytes.reserve(text.size() / 4 * 3 + 3);
    std::size_t si = 0;
    while (si < text.size()) {
        if (!decodeGroup(text, si, padded, d.bytes)) {
            d.ok = false;
            break;
        }
    }
    return d;
}

}  // namespace

Decoded decodePadded(std::string_view text) { return decode(text, true); }
Decoded decodeUnpadded(std::string_view text) { return decode(text, false); }

std::string decodeLenient(std::string_view text) {
    std::string bytes = decodePadded(text).bytes;
    if (bytes.empty()) bytes = decodeUnpadded(text).bytes;
    return bytes;
}

}  // namespace velmo::base64
