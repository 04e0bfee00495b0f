#include <iostream>

#include "auth/store.h"
#include "cmd/root.h"
#include "platform/console.h"
#include "platform/self_update.h"

int main(int argc, char** argv) {
    platform::prepareStdio();
    auth::initStatePaths();
    // What an earlier self-update moved aside can go once that run is over.
    platform::removeStepAsideLeftovers();
    int status = cmd::Execute(platform::commandLineArgs(argc, argv));
    std::cout.flush();
    std::cerr.flush();
    return status;
}
