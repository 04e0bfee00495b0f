#pragma once
// The installation's stable device identity, kept in device.json.

#include <string>

#include "util/result.h"

namespace state {

struct DeviceInfo {
    std::string Mid;
    std::string Dfid;
};

// 32 lower-case hex digits: MD5 of "host-profile-nanoseconds". Fails only
// where the system offers no MD5.
velmo::Result<std::string> generateDeviceID();

// The stored identity, or a new one saved on first need. Fails only when a
// new record could not be made ("failed to make a device ID: …") or saved
// ("failed to save device info: …"); such a record is never used.
velmo::Result<DeviceInfo> GetDeviceInfo();

}  // namespace state
