/*
 * Builds both gateway clients through one helper, so they differ only in the secret they carry.
 */
#include "cmd/gateway.h"

#include <string>

#include "build_config.h"
#include "platform/env.h"
#include "state/device.h"
#include "state/store.h"

namespace cmd {
namespace {

velmo::Result<api::Client> clientWithSecret(const RootOptions& root, std::string secret) {
    auto device = state::GetDeviceInfo();
    if (!device) return device.error().wrap("failed to get device info");
    std::string base = platform::envOrEmpty("VELMO_CLI_GATEWAY_URL");
    // A variable that is set but empty counts as unset.
    if (base.empty()) base = build_config::kGatewayURL;
    return api::NewClient({.BaseURL = base, .ProxyURL = root.proxy, .Mid = device->Mid, .Secret = std::move(secret)});
}

}  // namespace

velmo::Result<api::Client> loginClient(const RootOptions& root) { return clientWithSecret(root, ""); }

velmo::Result<api::Client> musicClient(const RootOptions& root) {
    // Read first, so a missing login ends the call before GetDeviceInfo can create a device
    // record.
    auto secret = state::GetSecret();
    if (!secret) return secret.error().wrap("not logged in");
    return clientWithSecret(root, std::move(*secret));
}

}  // namespace cmd
