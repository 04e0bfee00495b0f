#include "platform/shell.h"

namespace platform {

// cmd is found on the executable search path; the command line stays one
// argument after /c.
ShellCommand shellCommand(const std::string& commandLine) { return {"cmd", {"/c", commandLine}}; }

}  // namespace platform
