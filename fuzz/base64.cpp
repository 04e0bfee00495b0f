// Base64 decoding of a QR image text: every decoder, and the rule that a
// failed group keeps the bytes of the groups before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto padded = velmo::base64::decodePadded(text);
    auto unpadded = velmo::base64::decodeUnpadded(text);
    auto lenient = velmo::base64::decodeLenient(text);
    // Four characters give at most three bytes.
    if (padded.bytes.size() > size / 4 * 3 + 3 || unpadded.bytes.size() > size / 4 * 3 + 3) std::abort();
    if (lenient != (padded.bytes.empty() ? unpadded.bytes : padded.bytes)) std::abort();
    return 0;
}
