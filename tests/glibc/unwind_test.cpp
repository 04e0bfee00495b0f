// Exceptions, threads and one-time set-up in an executable linked like
// velmo-cli. Built against an old C library, the unwinder finds each frame's
// unwind table through the stand-in of cmake/glibc_floor_linux.cpp;
// this throws through the program's own frames and through the C library's
// (a qsort callback) and must catch every exception. Exit status 0: all
// worked; otherwise it says what failed.

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

[[gnu::noinline]] void throwAt(int depth) {
    if (depth == 0) throw std::runtime_error("deep");
    throwAt(depth - 1);
    std::puts("unreachable");
}

int throwingCompare(const void*, const void*) { throw 7; }

bool caughtOwnFrames() {
    try {
        throwAt(20);
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) == "deep";
    }
    return false;
}

bool caughtThroughCLibrary() {
    int values[8] = {5, 3, 8, 1, 9, 2, 7, 4};
    try {
        std::qsort(values, 8, sizeof(int), throwingCompare);
    } catch (int n) {
        return n == 7;
    }
    return false;
}

bool caughtOnThread() {
    bool caught = false;
    std::thread worker([&] {
        try {
            throwAt(5);
        } catch (const std::exception&) {
            caught = true;
        }
    });
    worker.join();
    return caught;
}

bool ranOnce() {
    static std::once_flag once;
    int runs = 0;
    for (int i = 0; i < 3; ++i) std::call_once(once, [&] { ++runs; });
    return runs == 1;
}

}  // namespace

int main() {
    struct Check {
        const char* name;
        bool (*run)();
    } checks[] = {
        {"exception through the program's frames", caughtOwnFrames},
        {"exception through the C library's frames", caughtThroughCLibrary},
        {"exception on a second thread", caughtOnThread},
        {"call_once", ranOnce},
    };
    int failed = 0;
    for (const Check& c : checks) {
        if (!c.run()) {
            std::fprintf(stderr, "failed: %s\n", c.name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
