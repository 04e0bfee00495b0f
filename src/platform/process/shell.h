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
// /bin/sh with "-c" on POSIX systems; on Windows cmd.exe from the system
// folder with "/d /s /c", the command's program named by its absolute path
// on PATH so that the interpreter never looks in the current folder.
ShellCommand shellCommand(const std::string& commandLine);

// The word quoted for that interpreter's command line, so that it stays one
// word: in single quotes on POSIX systems, in double quotes on Windows
// (where a path cannot hold one).
std::string shellQuote(const std::string& word);

}  // namespace platform
