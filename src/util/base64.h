#pragma once
// Base64 decoding of the standard alphabet as the QR-code login needs it:
// tolerant of a truncated or damaged text, keeping what could be decoded.

#include <string>
#include <string_view>

namespace velmo::base64 {

// Decodes with "=" filling the last group (padded) or without any fill
// (unpadded). Carriage returns and line feeds are skipped. On a bad group the
// bytes of the groups before it are returned and ok is false.
struct Decoded {
    std::string bytes;
    bool ok = true;
};

Decoded decodePadded(std::string_view text);
Decoded decodeUnpadded(std::string_view text);

// The image rule of the login: the padded decoding, and the unpadded one only
// when the first yields no byte at all. Errors are not reported.
std::string decodeLenient(std::string_view text);

}  // namespace velmo::base64
