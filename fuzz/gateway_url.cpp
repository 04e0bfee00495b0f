// The checks on gateway and proxy URLs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/url.h"
#include "http/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)api::readHTTPOrigin(text);
    (void)http::readProxy(text);
    return 0;
}
