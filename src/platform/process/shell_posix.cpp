#include "platform/process/search_path_posix.h"
#include "platform/process/shell.h"

namespace platform {

// The word in single quotes, safe from every expansion of the shell.
std::string shellQuote(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

ShellCommand shellCommand(const std::string& commandLine) {
    // The shell would look the command's program up on PATH by itself; it
    // gets the absolute path found in absolute entries instead. A program
    // that is not found is left to the shell to report, and the shell's own
    // PATH has no relative entry either (see process_posix.cpp).
    std::string line = commandLine;
    size_t end = line.find(' ');
    std::string program = line.substr(0, end);
    if (program.find('/') == std::string::npos) {
        if (auto found = posix::findProgram(program)) line = shellQuote(*found) + line.substr(program.size());
    }
    return {"/bin/sh", {"-c", line}};
}

}  // namespace platform
