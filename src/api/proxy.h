#pragma once
#include <string>

namespace api {

// The process-wide proxy of the gateway client: empty at start, set once by
// the start-up hook from a non-empty --proxy, read when a client is made.
inline std::string ProxyURL;

}  // namespace api
