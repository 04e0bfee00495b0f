#include "platform/console/console_hold_win.h"

#include <windows.h>

#include <atomic>

namespace platform::win {
namespace {

// Manual reset; signalled whenever no hold lasts.
HANDLE settled = nullptr;
std::atomic<bool> interrupted{false};
bool held = false;  // touched by the updating thread alone

// How long release leaves the handler's thread to end the process.
constexpr DWORD kEndingGraceMillis = 5000;

BOOL WINAPI waitUntilSettled(DWORD) {
    interrupted = true;
    ::WaitForSingleObject(settled, INFINITE);
    return FALSE;
}

}  // namespace

void holdConsoleInterruptions() {
    if (held) return;
    if (settled == nullptr) {
        settled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (settled == nullptr) return;
        ::SetConsoleCtrlHandler(waitUntilSettled, TRUE);
    } else {
        ::ResetEvent(settled);
    }
    interrupted = false;
    held = true;
}

void releaseConsoleInterruptions() {
    if (!held) return;
    held = false;
    ::SetEvent(settled);
    if (interrupted) ::Sleep(kEndingGraceMillis);
}

}  // namespace platform::win
