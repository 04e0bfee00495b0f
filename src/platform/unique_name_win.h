#pragma once
// Names that no other run, and no other call in this run, picks at the same
// moment: temporary files, executables moved aside, named pipes. Used only by
// the *_win.cpp halves of the platform layer.

#include <windows.h>

#include <atomic>
#include <string>

namespace platform::win {

// "<process id>-<performance counter>-<call number>", in decimal. The process
// id sets this run apart from the others alive, the counter from an earlier
// run that had the same id, and the call number from other calls in the same
// tick.
inline std::string uniqueSuffix() {
    static std::atomic<unsigned> calls{0};
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(static_cast<unsigned long long>(now.QuadPart)) + "-" + std::to_string(calls.fetch_add(1));
}

}  // namespace platform::win
