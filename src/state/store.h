#pragma once
// The configuration folder, the login record (auth.json) and the pending
// QR-code login (qrcode.json).

#include <string>

#include "util/result.h"

namespace state {

// <home>/.config/velmo-cli, under the home folder of platform::homeFolder;
// fails when there is none. Only worked out: initStatePaths makes it.
velmo::Result<std::string> getConfigDir();

// A file of the configuration folder, by its name; empty when there is no
// configuration folder, and then every read and write of state fails (see
// stateFolderError).
std::string configFilePath(const std::string& name);

// Why there is no configuration folder, for a run that needs its state.
velmo::Error stateFolderError();

// Computes the state-file paths once at program start and makes the
// configuration folder with its missing parents, before the command line is
// looked at. A folder that cannot be made is not reported here: the writes
// that need it report it, and the rest of the run goes on without it.
void initStatePaths();

// Writes a file of the configuration folder whole, readable by its owner
// only, after clearing away what interrupted writes of it left behind. An
// empty path (no configuration folder) fails with stateFolderError.
velmo::Result<void> writeStateFile(const std::string& path, const std::string& text);

const std::string& deviceFilePath();

struct AuthData {
    std::string Secret;
    std::string Nickname;
    std::string LoginTime;
};

// Saving a login, and logging out, also drop the pending QR code and its
// image (state/qr_image.h).
velmo::Result<void> SaveAuth(const std::string& secret, const std::string& nickname);
velmo::Result<std::string> GetSecret();
velmo::Result<AuthData> GetAuth();
velmo::Result<void> SaveQRCode(const std::string& code);
// The pending code on disk (not the gateway operation of the same name).
velmo::Result<std::string> GetQRCode();
velmo::Result<void> Logout();

// A login record is on disk (its content is not looked at).
bool isLoggedIn();

// Drops the pending QR code, if any, and its image.
void clearPendingLogin();

}  // namespace state
