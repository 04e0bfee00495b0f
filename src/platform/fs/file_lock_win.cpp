#include <windows.h>

#include "platform/fs/file_lock.h"
#include "platform/utf16_win.h"

namespace platform {

namespace {
constexpr DWORD kLockedBytes = 1;  // the one byte every lock takes
}  // namespace

// The lock is released before the handle closes: "LockFileEx" asks for an
// explicit UnlockFileEx, as the system releases a lock left to the close
// only when it gets round to it, and until then the next run finds it held.
void FileLock::close(std::intptr_t handle) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    OVERLAPPED at = {};
    ::UnlockFileEx(h, 0, kLockedBytes, 0, &at);
    ::CloseHandle(h);
}

velmo::Result<FileLock> lockFile(const std::string& path, bool wait) {
    // The handle is not inheritable (no security attributes), so started
    // programs never hold it. FILE_FLAG_OPEN_REPARSE_POINT opens a link
    // itself, which is then refused below instead of followed. The path takes
    // the long form, as every other state path does.
    HANDLE h = ::CreateFileW(win::widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return velmo::Error("open " + path + ": " + win::errorText(::GetLastError()));
    auto fail = [h](velmo::Error e) -> velmo::Result<FileLock> {
        ::CloseHandle(h);
        return e;
    };
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return fail(velmo::Error("stat " + path + ": " + win::errorText(::GetLastError())));
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        return fail(velmo::Error("open " + path + ": not a regular file"));
    }
    OVERLAPPED at = {};
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!::LockFileEx(h, flags, 0, kLockedBytes, 0, &at)) {
        DWORD err = ::GetLastError();
        ::CloseHandle(h);
        if (!wait && err == ERROR_LOCK_VIOLATION) return FileLock();
        return velmo::Error("lock " + path + ": " + win::errorText(err));
    }
    FileLock lock;
    lock.handle_ = reinterpret_cast<std::intptr_t>(h);
    return lock;
}

}  // namespace platform
