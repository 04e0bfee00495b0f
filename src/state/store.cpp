#include "state/store.h"

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "state/qr_image.h"
#include "util/json_read.h"
#include "util/json_write.h"

namespace state {

velmo::Result<std::string> getConfigDir() {
    auto home = platform::homeFolder();
    if (!home) return home.error();
    return platform::joinPath({*home, ".config", "velmo-cli"});
}

namespace {
// Worked out once at start: the folder, or why there is none.
velmo::Result<std::string> configDir = velmo::Error("the configuration folder was not worked out");
std::string deviceFile, authFile, qrcodeFile;

// Removes the temporary files that writes of the state file at path left
// when they were killed between writing and renaming (they may hold a
// secret), once they are older than five minutes; younger ones may belong
// to a run that is still writing. They are known by the file's own name, so
// every state file, whatever module writes it, has its own cleared.
void removeStaleTempFiles(const std::string& path) {
    constexpr std::int64_t kStaleSeconds = 5 * 60;
    const std::string dir = platform::dirName(path);
    const std::string prefix = platform::tempSiblingPrefix(platform::baseName(path));
    auto entries = platform::listDir(dir);
    if (!entries) return;
    const std::int64_t now = velmo::splitUnixNanos(platform::nowUnixNanos()).seconds;
    for (const auto& e : *entries) {
        if (e.isDirectory || e.name.size() <= prefix.size() || e.name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string temp = platform::joinPath({dir, e.name});
        auto changed = platform::modifiedTime(temp);
        if (changed && now - *changed >= kStaleSeconds) (void)platform::removeFile(temp);
    }
}

}  // namespace

std::string configFilePath(const std::string& name) {
    return configDir ? platform::joinPath({*configDir, name}) : std::string();
}

velmo::Error stateFolderError() {
    return configDir ? velmo::Error("no configuration folder") : configDir.error();
}

void initStatePaths() {
    configDir = getConfigDir();
    // Every run, also one that saves nothing: the update lock and the
    // package manager's starting folder live there.
    if (configDir) (void)platform::makeDirs(*configDir, 0755);
    deviceFile = configFilePath("device.json");
    authFile = configFilePath("auth.json");
    qrcodeFile = configFilePath("qrcode.json");
}

velmo::Result<void> writeStateFile(const std::string& path, const std::string& text) {
    if (path.empty()) return stateFolderError();
    removeStaleTempFiles(path);
    return platform::writeFileAtomic(path, text, 0600);
}

const std::string& deviceFilePath() { return deviceFile; }

namespace {

// The pending QR code is used up or given up, and its image with it, so
// nobody scans a code that no longer leads anywhere.
void dropPendingCode() {
    (void)platform::removeFile(qrcodeFile);
    removeQRImage();
}

}  // namespace

velmo::Result<void> SaveAuth(const std::string& secret, const std::string& nickname) {
    std::string data = velmo::json::indentedObject(
        {{"secret", secret}, {"nickname", nickname}, {"login_time", platform::nowTimeText()}});
    VELMO_TRY_WRAP(writeStateFile(authFile, data), "failed to write auth file");
    dropPendingCode();
    return velmo::ok();
}

velmo::Result<AuthData> GetAuth() {
    if (authFile.empty()) return stateFolderError();
    auto data = platform::readFile(authFile);
    if (!data) return velmo::Error("auth file not found: please login first");
    AuthData record;
    VELMO_TRY_WRAP(velmo::json::decodeTextRecord(*data, {{"secret", &record.Secret},
                                                        {"nickname", &record.Nickname},
                                                        {"login_time", &record.LoginTime}}),
                   "failed to parse auth file");
    return record;
}

velmo::Result<std::string> GetSecret() {
    auto record = GetAuth();
    if (!record) return record.error();
    if (record->Secret.empty()) return velmo::Error("no secret found: please login first");
    return record->Secret;
}

velmo::Result<void> SaveQRCode(const std::string& code) {
    std::string data = velmo::json::indentedObject({{"qrcode", code}, {"created_at", platform::nowTimeText()}});
    VELMO_TRY_WRAP(writeStateFile(qrcodeFile, data), "failed to write qrcode file");
    return velmo::ok();
}

namespace {

struct QRCodeData {
    std::string QRCode;
    std::string CreatedAt;
};

}  // namespace

velmo::Result<std::string> GetQRCode() {
    if (qrcodeFile.empty()) return stateFolderError();
    auto data = platform::readFile(qrcodeFile);
    if (!data) return velmo::Error("no pending qrcode: please run auth login first");
    QRCodeData record;
    VELMO_TRY_WRAP(velmo::json::decodeTextRecord(*data, {{"qrcode", &record.QRCode}, {"created_at", &record.CreatedAt}}),
                   "failed to parse qrcode file");
    if (record.QRCode.empty()) return velmo::Error("qrcode is empty");
    return record.QRCode;
}

bool isLoggedIn() {
    auto kind = platform::statPath(authFile);
    return kind && *kind != platform::FileKind::Missing;
}

void clearPendingLogin() {
    if (!qrcodeFile.empty()) removeStaleTempFiles(qrcodeFile);
    dropPendingCode();
}

velmo::Result<void> Logout() {
    // A login whose write was killed may have left its secret only there.
    if (!authFile.empty()) removeStaleTempFiles(authFile);
    if (!isLoggedIn()) {
        clearPendingLogin();
        return velmo::Error("not logged in");
    }
    // A login that cannot be removed keeps its pending code beside it: the
    // user is still logged in, and nothing has been given up.
    VELMO_TRY_WRAP(platform::removeFile(authFile), "failed to remove auth file");
    clearPendingLogin();
    return velmo::ok();
}

}  // namespace state
