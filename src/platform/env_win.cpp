#include <windows.h>

#include <cwchar>

#include "platform/env.h"
#include "platform/dll_win.h"
#include "platform/utf16_win.h"

namespace platform {

using win::narrow;
using win::widen;

std::optional<std::string> getEnv(const std::string& name) {
    std::wstring wname = widen(name);
    std::wstring buf(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            // Zero means either "not set" or "set to the empty text".
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(n);  // n includes the terminating zero here
    }
}

const char* const kProfileVariable = "USERPROFILE";
const char* const kProfileVariableShown = "%USERPROFILE%";

velmo::Result<std::string> accountHomeFolder() {
    // The profile folder the system keeps for the process's user, from its
    // token (GetUserProfileDirectoryW, which reads the profile list, not
    // the environment). advapi32 and userenv are loaded from the system
    // folder, and only on this rare path.
    HMODULE advapi = win::loadSystemLibrary(L"advapi32.dll");
    HMODULE userenv = win::loadSystemLibrary(L"userenv.dll");
    BOOL(WINAPI * openToken)(HANDLE, DWORD, PHANDLE) = nullptr;
    BOOL(WINAPI * profileDir)(HANDLE, LPWSTR, LPDWORD) = nullptr;
    if (advapi == nullptr || userenv == nullptr || !win::bindProc(advapi, "OpenProcessToken", openToken) ||
        !win::bindProc(userenv, "GetUserProfileDirectoryW", profileDir)) {
        return velmo::Error("the system's profile folder cannot be asked for: " + win::errorText(::GetLastError()));
    }
    HANDLE token = nullptr;
    if (!openToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return velmo::Error("the system knows no profile folder for this user: " + win::errorText(::GetLastError()));
    }
    DWORD n = 0;
    (void)profileDir(token, nullptr, &n);  // asks for the size, counting the final zero
    std::wstring buf(n, L'\0');
    BOOL ok = n > 0 && profileDir(token, buf.data(), &n);
    DWORD error = ::GetLastError();
    ::CloseHandle(token);
    if (!ok) return velmo::Error("the system knows no profile folder for this user: " + win::errorText(error));
    buf.resize(::wcsnlen(buf.c_str(), buf.size()));
    return narrow(buf);
}

std::string tempDir() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
    std::wstring dir(buf, n);
    // Keep the separator of a volume root ("C:\").
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return narrow(dir);
}

std::optional<std::string> sharedTempUserID() { return std::nullopt; }

std::string hostName() {
    DWORD n = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &n);
    if (n == 0) return "";
    std::wstring buf(n, L'\0');
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf.data(), &n)) return "";
    buf.resize(n);
    return narrow(buf);
}

velmo::Result<std::string> executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return velmo::Error("GetModuleFileName: " + win::errorText(::GetLastError()));
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

velmo::Result<std::string> resolveSymlinks(const std::string& path) {
    HANDLE h = ::CreateFileW(win::widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return velmo::Error("lstat " + path + ": " + win::errorText(::GetLastError()));
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = 0;
    for (;;) {
        n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n < buf.size()) break;
        buf.resize(n + 1);
    }
    DWORD err = ::GetLastError();
    ::CloseHandle(h);
    if (n == 0) return velmo::Error("lstat " + path + ": " + win::errorText(err));
    buf.resize(n);
    // The answer is in the \\?\ form; a network path comes as \\?\UNC\server.
    if (buf.starts_with(L"\\\\?\\UNC\\")) {
        buf = L"\\\\" + buf.substr(8);
    } else if (buf.starts_with(L"\\\\?\\")) {
        buf = buf.substr(4);
    }
    return narrow(buf);
}

namespace {

// The parent's process id as the kernel keeps it, without a snapshot of
// every process and thread of the system.
struct BasicInformation {
    LONG_PTR exitStatus;
    void* pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG_PTR basePriority;
    ULONG_PTR uniqueProcessID;
    ULONG_PTR inheritedFromUniqueProcessID;
};
using QueryInformationProcess = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

std::optional<DWORD> parentProcessID() {
    // ntdll is in every process; nothing new is loaded.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return std::nullopt;
    QueryInformationProcess query = nullptr;
    if (!win::bindProc(ntdll, "NtQueryInformationProcess", query)) return std::nullopt;
    BasicInformation info{};
    ULONG length = 0;
    // ProcessBasicInformation is class 0.
    if (query(::GetCurrentProcess(), 0, &info, sizeof info, &length) < 0) return std::nullopt;
    return static_cast<DWORD>(info.inheritedFromUniqueProcessID);
}

ULONGLONG creationTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::optional<std::string> parentProcessName() {
    auto parent = parentProcessID();
    if (!parent) return std::nullopt;
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *parent);
    if (h == nullptr) return std::nullopt;
    std::optional<std::string> name;
    // A parent that has ended may have left its id to a newer process; one
    // that started after this one cannot be the parent.
    ULONGLONG parentStart = creationTime(h), selfStart = creationTime(::GetCurrentProcess());
    if (parentStart != 0 && selfStart != 0 && parentStart <= selfStart) {
        std::wstring path(MAX_PATH, L'\0');
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD size = static_cast<DWORD>(path.size());
            if (::QueryFullProcessImageNameW(h, 0, path.data(), &size)) {
                path.resize(size);
                size_t slash = path.find_last_of(L"\\/");
                name = narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
                break;
            }
            if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
            path.resize(path.size() * 4);
        }
    }
    ::CloseHandle(h);
    return name;
}

}  // namespace platform
