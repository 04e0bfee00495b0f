#pragma once
// The process's own console: its arguments as UTF-8, byte-exact standard
// streams, and pausing.

#include <string>
#include <vector>

namespace platform {

// Puts standard output and standard error in binary mode (no CRLF
// translation) so that the program writes exactly the bytes it means.
void prepareStdio();

// The process's arguments after the program's own name, as UTF-8.
std::vector<std::string> commandLineArgs(int argc, char** argv);

void sleepSeconds(int seconds);

}  // namespace platform
