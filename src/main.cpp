#include <cstdio>
#include <iostream>

#include "state/store.h"
#include "cmd/root.h"
#include "platform/console/console.h"
#include "platform/self_update/self_update.h"

int main(int argc, char** argv) {
    platform::prepareStdio();
    state::initStatePaths();
    // What an earlier self-update moved aside can go once that run is over.
    platform::removeStepAsideLeftovers();
    int status = cmd::Execute(platform::commandLineArgs(argc, argv));
    // Standard output carries the data; when it did not get out (a full
    // disk, a closed pipe or stream), the run failed whatever it printed.
    std::cout.flush();
    bool delivered = !std::cout.fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!delivered) {
        std::cerr << "failed to write standard output\n";
        if (status == 0) status = 1;
    }
    std::cerr.flush();
    std::fflush(stderr);
    return status;
}
