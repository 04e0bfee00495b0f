#include <iostream>

#include "auth/store.h"
#include "cmd/root.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    platform::prepareStdio();
    auth::initStatePaths();
    int status = cmd::Execute(platform::commandLineArgs(argc, argv));
    std::cout.flush();
    std::cerr.flush();
    return status;
}
