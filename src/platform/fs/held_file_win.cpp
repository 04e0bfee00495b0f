/*
 * Repeats a failed rename while the error suggests another holder, sleeping 50 ms between tries
 * until a deadline set before the first.
 */
#include "platform/fs/held_file_win.h"

namespace platform::win {

bool isHeldByAnother(DWORD e) {
    return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION;
}

HeldFileWait::HeldFileWait() : giveUp_(::GetTickCount64() + 1000) {}

bool HeldFileWait::again(DWORD e) {
    // Time is checked before the sleep, so one last try can start after giveUp_.
    if (!isHeldByAnother(e) || ::GetTickCount64() >= giveUp_) return false;
    ::Sleep(50);
    return true;
}

DWORD moveHeldFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
    HeldFileWait wait;
    for (;;) {
        if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return ERROR_SUCCESS;
        DWORD e = ::GetLastError();
        if (!wait.again(e)) return e;
    }
}

}  // namespace platform::win
