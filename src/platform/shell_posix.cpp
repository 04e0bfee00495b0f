/*
 * Passes the text on unsplit, so sh alone interprets quotes and pipes.
 */
#include "platform/shell.h"

namespace platform {

ShellCommand shellCommand(const std::string& commandLine) { return {"/bin/sh", {"-c", commandLine}}; }

}  // namespace platform
