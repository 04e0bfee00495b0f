// The home folder rules, the same on every system; env_posix.cpp and
// env_win.cpp name the variable and tell what each system records.
#include "platform/env.h"
#include "platform/fs/path.h"

namespace platform {

velmo::Result<std::string> userHomeDir() {
    std::string home = envOrEmpty(kProfileVariable);
    if (home.empty()) return velmo::Error(std::string(kProfileVariableShown) + " is not defined");
    return home;
}

velmo::Result<std::string> homeFolder() {
    std::string variable = envOrEmpty(kProfileVariable);
    if (isAbsolutePath(variable)) return variable;
    auto account = accountHomeFolder();
    if (account && isAbsolutePath(*account)) return *account;
    std::string why = std::string(kProfileVariableShown) + (variable.empty() ? " is not set" : " is not an absolute path");
    why += ", and ";
    why += account ? "the system's record of the account names no absolute home folder" : account.error().message();
    return velmo::Error("no home folder: " + why);
}

}  // namespace platform
