/*
 * Reads the saved identity and, when loadDeviceInfo yields nothing, builds one from two generated
 * IDs and writes it before returning it. The file's path comes from the state store, so
 * initStatePaths has to run first; with an empty path the read finds nothing and the write fails.
 */
#include "state/device.h"

#include "state/store.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs/fs.h"
#include "util/json_read.h"
#include "util/json_write.h"

namespace state {

velmo::Result<std::string> generateDeviceID() {
    std::string host = platform::hostName();
    std::string profile;
    // Without a home folder the profile stays empty and the hashed text reads "host--nanoseconds".
    if (auto home = platform::userHomeDir()) profile = *home;
    std::string text = host + "-" + profile + "-" + std::to_string(platform::nowUnixNanos());
    return platform::md5Hex(text);
}

namespace {

// The stored identity when it is complete; nothing when the file is missing,
// unreadable, damaged or has an empty field.
std::optional<DeviceInfo> loadDeviceInfo() {
    auto data = platform::readFile(deviceFilePath());
    if (!data) return std::nullopt;
    DeviceInfo info;
    if (!velmo::json::decodeTextRecord(*data, {{"mid", &info.Mid}, {"dfid", &info.Dfid}})) return std::nullopt;
    // One empty field discards the whole record, so both IDs are replaced together.
    if (info.Mid.empty() || info.Dfid.empty()) return std::nullopt;
    return info;
}

}  // namespace

velmo::Result<DeviceInfo> GetDeviceInfo() {
    if (auto stored = loadDeviceInfo()) return *stored;
    auto mid = generateDeviceID();
    if (!mid) return mid.error().wrap("failed to make a device ID");
    auto dfid = generateDeviceID();
    if (!dfid) return dfid.error().wrap("failed to make a device ID");
    DeviceInfo info{std::move(*mid), std::move(*dfid)};
    std::string data = velmo::json::indentedObject({{"mid", info.Mid}, {"dfid", info.Dfid}});
    // An identity that is not on disk would differ on the next call, so a failed write ends here.
    VELMO_TRY_WRAP(writeStateFile(deviceFilePath(), data), "failed to save device info");
    return info;
}

}  // namespace state
