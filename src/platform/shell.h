#pragma once
// Handing one command line to the system's command interpreter.

#include <string>
#include <vector>

namespace platform {

struct ShellCommand {
    std::string program;
    std::vector<std::string> args;
};

// The interpreter and its arguments that run commandLine as one text:
// cmd with "/c" on Windows, /bin/sh with "-c" elsewhere.
ShellCommand shellCommand(const std::string& commandLine);

}  // namespace platform
