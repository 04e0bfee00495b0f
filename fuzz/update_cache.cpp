// The update cache reader and the version comparison that its answer feeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/updater_internal.h"
#include "util/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (auto cache = updater::parseCache(text)) {
        (void)updater::cacheIsFresh(*cache, updater::Instant{0, 0});
        (void)updater::compareVersions("0.1.2", cache->LatestVersion);
    }
    (void)velmo::parseRFC3339(text);
    (void)updater::isPlausibleVersion(text);
    // A version compares equal to itself and the order is antisymmetric.
    if (updater::compareVersions(text, text) != 0) std::abort();
    if (updater::compareVersions("0.1.2", text) != -updater::compareVersions(text, "0.1.2")) std::abort();
    return 0;
}
