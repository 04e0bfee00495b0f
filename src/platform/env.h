#pragma once
// What the operating system tells about the user, the machine and this
// process. One header; env_posix.cpp and env_win.cpp implement it.

#include <optional>
#include <string>

#include "util/result.h"

namespace platform {

// The variable's value, or nothing when it is not set (an empty value is set).
std::optional<std::string> getEnv(const std::string& name);
// The variable's value, empty when unset.
inline std::string envOrEmpty(const std::string& name) { return getEnv(name).value_or(""); }

// The profile variable as set, with no fallback: USERPROFILE on Windows,
// HOME on POSIX. Fails when that is empty or unset, with a message naming
// the variable ("$HOME is not defined", "%USERPROFILE% is not defined").
// The device identity is made from this value alone.
velmo::Result<std::string> userHomeDir();

// The home folder the state and the installed skills live under: the
// profile variable when it names an absolute path, else the system's own
// record of the account (POSIX: the user database; Windows: the profile
// folder the system keeps for the process's user). Never a relative path,
// which would put the user's login in whatever folder the run started in:
// fails when neither gives an absolute one, saying why for both.
velmo::Result<std::string> homeFolder();

// The account's home folder as the system records it, apart from the
// environment; the reason when it has none. Only homeFolder asks; each
// system has its own half.
velmo::Result<std::string> accountHomeFolder();

// The profile variable ("HOME", "USERPROFILE") and how messages name it
// ("$HOME", "%USERPROFILE%").
extern const char* const kProfileVariable;
extern const char* const kProfileVariableShown;

// The system's temp folder (TMPDIR or /tmp; GetTempPath on Windows), without
// a trailing separator.
std::string tempDir();

// The user's numeric id where users share one temp folder (POSIX); nothing
// on Windows, whose temp folder is the user's own.
std::optional<std::string> sharedTempUserID();

// The computer's host name (on Windows the physical DNS host name); empty
// when it cannot be read.
std::string hostName();

// The full path of the running executable: where it was started from, also
// after an update replaced the file.
velmo::Result<std::string> executablePath();

// The path with every symbolic link resolved.
velmo::Result<std::string> resolveSymlinks(const std::string& path);

// The file name of the parent process's executable, e.g. "explorer.exe";
// nothing where it cannot be learned (always nothing on POSIX systems, which
// have no Explorer to recognise).
std::optional<std::string> parentProcessName();

}  // namespace platform
