#pragma once
// The gateway client as the commands get it: the one place where its
// settings are gathered from the build, the environment, the root's options
// and the state folder.

#include "api/client.h"
#include "cmd/context.h"
#include "util/result.h"

namespace cmd {

// A client for the login operations: the build's gateway URL or a non-empty
// VELMO_CLI_GATEWAY_URL, the --proxy value, and the device identity (made
// and saved on first need). Fails with "failed to get device info: …".
velmo::Result<api::Client> loginClient(const RootOptions& root);

// A client for the music operations: the login secret first, failing with
// "not logged in: …" before any device record is made; then as loginClient.
velmo::Result<api::Client> musicClient(const RootOptions& root);

}  // namespace cmd
