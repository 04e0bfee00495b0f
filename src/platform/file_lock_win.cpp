#include <windows.h>

#include "platform/file_lock.h"
#include "platform/utf16_win.h"

namespace platform {

void FileLock::close(std::intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

velmo::Result<FileLock> lockFile(const std::string& path, bool wait) {
    // A byte-range lock belongs to the handle; the system releases it when
    // the handle closes, at the latest when the process ends. The handle is
    // not inheritable (no security attributes), so started programs never
    // hold it. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is
    // then refused below instead of followed.
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return velmo::Error("open " + path + ": " + win::errorText(::GetLastError()));
    FileLock lock;
    lock.handle_ = reinterpret_cast<std::intptr_t>(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return velmo::Error("stat " + path + ": " + win::errorText(::GetLastError()));
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        return velmo::Error("open " + path + ": not a regular file");
    }
    OVERLAPPED at = {};
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!::LockFileEx(h, flags, 0, 1, 0, &at)) {
        DWORD err = ::GetLastError();
        if (!wait && err == ERROR_LOCK_VIOLATION) return FileLock();
        return velmo::Error("lock " + path + ": " + win::errorText(err));
    }
    return lock;
}

}  // namespace platform
