#pragma once
// Running another program and waiting for it.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

struct ProcessOutput {
    int exitCode = 0;        // the program's exit status
    std::string output;      // what was captured
    bool truncated = false;  // more was written than was kept
    std::string errorOutput{};  // runCapturingStdout: the start of standard error
};

// Runs the program (looked up on the executable search path) with empty
// standard input and standard output captured. When timeoutSeconds pass, the
// program and the processes it started are killed and an error is returned.
// Output beyond maxOutputBytes is an error too: what the program says is
// never held in memory past that bound. Of standard error the first
// keptErrorBytes are kept in errorOutput and the rest is read and dropped;
// with 0 it is discarded. A non-empty workingDir is the folder the program
// starts in; otherwise it starts in this process's current folder. Each of
// settings, "NAME=value", goes into the program's environment in place of a
// variable of that name (on Windows, the name in any case).
velmo::Result<ProcessOutput> runCapturingStdout(const std::string& program,
                                                const std::vector<std::string>& args,
                                                int timeoutSeconds,
                                                std::size_t maxOutputBytes = std::numeric_limits<std::size_t>::max(),
                                                std::size_t keptErrorBytes = 0,
                                                const std::string& workingDir = "",
                                                const std::vector<std::string>& settings = {});

// Runs the program with empty standard input and its standard output and
// standard error captured together, in the order written; no time limit.
// Only the first maxKeptBytes are kept; the rest is read and dropped, so the
// program still runs to its end. On an error the output captured so far is
// left in partialOutput. workingDir as for runCapturingStdout.
velmo::Result<ProcessOutput> runCapturingAll(const std::string& program,
                                             const std::vector<std::string>& args,
                                             std::string* partialOutput = nullptr,
                                             std::size_t maxKeptBytes = std::numeric_limits<std::size_t>::max(),
                                             const std::string& workingDir = "");

}  // namespace platform
