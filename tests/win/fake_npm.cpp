// A stand-in for npm on the PATH of the Windows program under wine, built as
// npm.exe. It behaves like tests/fakes/npm: it records each call's arguments
// as a JSON line in %FAKE_NPM_LOG% and answers as the test asks:
//
//   FAKE_NPM_VERSION        what `npm view` prints (nothing when unset)
//   FAKE_NPM_VIEW_STATUS    exit status of `npm view` (default 0)
//   FAKE_NPM_VIEW_ERROR     what `npm view` writes on standard error after its
//                           warning line (nothing when unset)
//   FAKE_NPM_SLEEP          seconds `npm view` waits first, with a child process
//                           of its own (its process id in %FAKE_NPM_CHILD_PID%)
//                           waiting too and sharing its standard streams
//   FAKE_NPM_INSTALL_STATUS exit status of `npm install` (default 0)
//   FAKE_NPM_INSTALL_COPY   "FROM|TO": `npm install` replaces TO with a copy
//                           of FROM, as a real install writes the new
//                           executable. Like npm on Windows, where a running
//                           executable can be neither deleted nor
//                           overwritten, it fails with EBUSY and status 97
//                           when TO cannot be deleted, or is the file whose
//                           number (as Python's os.stat gives it) is
//                           FAKE_NPM_RUNNING_ID: wine lets a running file be
//                           deleted, so the test names the one that runs.
//   FAKE_NPM_INSTALL_REMOVE a folder that `npm install` deletes with all it
//                           holds before it fails with status 95, as npm
//                           takes the old package away before the new one
//                           arrives
//   FAKE_NPM_INSTALL_KILL   when set, `npm install` ends the program that ran
//                           it (the nearest ancestor that is not the command
//                           interpreter) with status 3, as a closed console or
//                           a caller's time-out does, and then fails itself
//                           with status 94 before installing anything
//   FAKE_NPM_INSTALL_SLEEP  seconds `npm install` waits first
//   FAKE_NPM_CWD_LOG        a file to which each call adds the folder it
//                           started in, a line each
//   FAKE_NPM_SETTINGS_LOG   a file to which each call adds its npm_config_fetch*
//                           variables as NAME=value, sorted by name without
//                           regard to case, a space between, a line each
//
// A record it cannot write ends the call with status 98.
//
// Copied to the executable's place, it stands for the new version:
// `--no-update-check version` prints %FAKE_NPM_VERSION%.
//
// `npm install` writes to standard output and standard error by turns, so a
// caller that captures both can be checked for their order.
//
// Two words of its own, never recorded, serve the test rather than the
// program under test:
//   fake-npm-sleep SECONDS       the child that `npm view` starts
//   fake-npm-wait PID MILLIS     ends with 0 when process PID is gone or ends
//                                within MILLIS, 1 while it still runs
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring getVar(const wchar_t* name, bool* present = nullptr) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (present != nullptr) *present = n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (n == 0) return std::wstring();
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    return v;
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Unbuffered, so that the order of writes to the two streams is the order
// in which a caller sharing one pipe for both receives them.
void put(DWORD stream, const std::string& s) {
    DWORD n;
    WriteFile(GetStdHandle(stream), s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

int statusFrom(const wchar_t* name) {
    std::wstring v = getVar(name);
    return v.empty() ? 0 : _wtoi(v.c_str());
}

// One JSON string, ASCII only, as the POSIX fake writes it.
std::string jsonString(const std::wstring& s) {
    std::string out = "\"";
    for (wchar_t c : s) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

// False when the line could not be written: the call then fails loudly, as
// the POSIX fake's failed write does, so that a call missing from the log
// never passes for one the program did not make.
bool appendLine(const std::wstring& file, const std::string& line) {
    HANDLE f = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &n, nullptr) && n == line.size();
    return CloseHandle(f) && ok;
}

bool recordFolder() {
    std::wstring log = getVar(L"FAKE_NPM_CWD_LOG");
    if (log.empty()) return true;
    wchar_t folder[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
    return appendLine(log, utf8(std::wstring(folder, n < MAX_PATH ? n : 0)) + "\n");
}

bool recordSettings() {
    std::wstring log = getVar(L"FAKE_NPM_SETTINGS_LOG");
    if (log.empty()) return true;
    std::vector<std::wstring> fetch;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* e = env; *e != L'\0'; e += wcslen(e) + 1) {
            if (_wcsnicmp(e, L"npm_config_fetch", 16) == 0) fetch.emplace_back(e);
        }
        FreeEnvironmentStringsW(env);
    }
    std::sort(fetch.begin(), fetch.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.substr(0, a.find(L'=')).c_str(), b.substr(0, b.find(L'=')).c_str()) < 0;
    });
    std::string line;
    for (const auto& f : fetch) {
        if (!line.empty()) line += ' ';
        line += utf8(f);
    }
    return appendLine(log, line + "\n");
}

bool record(const std::vector<std::wstring>& args) {
    std::wstring log = getVar(L"FAKE_NPM_LOG");
    if (log.empty()) return true;
    std::string line = "[";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + jsonString(args[i]);
    line += "]\n";
    return appendLine(log, line);
}

DWORD millis(const std::wstring& seconds) { return static_cast<DWORD>(_wtof(seconds.c_str()) * 1000.0); }

// The child inherits this process's standard handles, as a program started
// from a script would, so it holds the caller's pipe while it runs.
bool startSleeper(const std::wstring& seconds, const std::wstring& pidFile) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" fake-npm-sleep " + seconds;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    HANDLE f = CreateFileW(pidFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::string pid = std::to_string(pi.dwProcessId);
    DWORD n;
    WriteFile(f, pid.data(), static_cast<DWORD>(pid.size()), &n, nullptr);
    CloseHandle(f);
    return true;
}

int waitForProcess(DWORD pid, DWORD ms) {
    if (pid == GetCurrentProcessId()) return 0;  // the id was freed and reused for this probe
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return 0;
    DWORD r = WaitForSingleObject(h, ms);
    CloseHandle(h);
    return r == WAIT_OBJECT_0 ? 0 : 1;
}

// The number that tells the file at path apart on its volume; 0 without one.
unsigned long long fileNumber(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok ? (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

// Each process's parent, from one snapshot of them all.
DWORD parentOf(DWORD pid, std::wstring* name) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    DWORD parent = 0;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
        if (e.th32ProcessID == pid) parent = e.th32ParentProcessID;
    }
    if (parent != 0 && name != nullptr) {
        name->clear();
        for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
            if (e.th32ProcessID == parent) *name = e.szExeFile;
        }
    }
    CloseHandle(snap);
    return parent;
}

bool endCaller() {
    std::wstring name;
    DWORD pid = parentOf(GetCurrentProcessId(), &name);
    while (pid != 0 && _wcsicmp(name.c_str(), L"cmd.exe") == 0) pid = parentOf(pid, &name);
    HANDLE h = pid == 0 ? nullptr : OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return false;
    bool ended = TerminateProcess(h, 3) && WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = dir + L"\\" + name;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);

    if (args.size() == 2 && args[0] == L"fake-npm-sleep") {
        Sleep(millis(args[1]));
        return 0;
    }
    if (args.size() == 3 && args[0] == L"fake-npm-wait") {
        return waitForProcess(static_cast<DWORD>(std::wcstoul(args[1].c_str(), nullptr, 10)),
                              static_cast<DWORD>(std::wcstoul(args[2].c_str(), nullptr, 10)));
    }

    if (args.size() == 2 && args[0] == L"--no-update-check" && args[1] == L"version") {
        put(STD_OUTPUT_HANDLE, utf8(getVar(L"FAKE_NPM_VERSION")) + "\n");
        return 0;
    }

    if (!recordFolder() || !recordSettings() || !record(args)) {
        put(STD_ERROR_HANDLE, "fake npm: cannot write its log\n");
        return 98;
    }
    if (!args.empty() && args[0] == L"view") {
        put(STD_ERROR_HANDLE, "npm warn config: this goes to standard error\n");
        put(STD_ERROR_HANDLE, utf8(getVar(L"FAKE_NPM_VIEW_ERROR")));
        std::wstring delay = getVar(L"FAKE_NPM_SLEEP");
        if (!delay.empty()) {
            if (!startSleeper(delay, getVar(L"FAKE_NPM_CHILD_PID"))) return 99;
            Sleep(millis(delay));
        }
        bool haveVersion = false;
        std::wstring version = getVar(L"FAKE_NPM_VERSION", &haveVersion);
        if (haveVersion) put(STD_OUTPUT_HANDLE, "  " + utf8(version) + "\n\n");
        return statusFrom(L"FAKE_NPM_VIEW_STATUS");
    }
    if (!args.empty() && args[0] == L"install") {
        std::wstring rest;
        for (size_t i = 1; i < args.size(); ++i) rest += (i > 1 ? L" " : L"") + args[i];
        put(STD_OUTPUT_HANDLE, "installing " + utf8(rest) + "\n");
        put(STD_ERROR_HANDLE, "npm warn deprecated something\n");
        std::wstring pause = getVar(L"FAKE_NPM_INSTALL_SLEEP");
        if (!pause.empty()) Sleep(millis(pause));
        if (!getVar(L"FAKE_NPM_INSTALL_KILL").empty()) {
            if (!endCaller()) return 93;
            put(STD_ERROR_HANDLE, "npm error the caller is gone\n");
            return 94;
        }
        std::wstring doomed = getVar(L"FAKE_NPM_INSTALL_REMOVE");
        if (!doomed.empty()) {
            removeTree(doomed);
            put(STD_ERROR_HANDLE, "npm error code ENOENT\n");
            return GetFileAttributesW(doomed.c_str()) == INVALID_FILE_ATTRIBUTES ? 95 : 92;
        }
        std::wstring copy = getVar(L"FAKE_NPM_INSTALL_COPY");
        size_t bar = copy.find(L'|');
        if (bar != std::wstring::npos) {
            std::wstring from = copy.substr(0, bar), to = copy.substr(bar + 1);
            std::wstring running = getVar(L"FAKE_NPM_RUNNING_ID");
            if ((!running.empty() && fileNumber(to) == std::wcstoull(running.c_str(), nullptr, 10)) ||
                (!DeleteFileW(to.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)) {
                put(STD_ERROR_HANDLE, "npm error code EBUSY\n");
                return 97;
            }
            if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) return 96;
        }
        put(STD_OUTPUT_HANDLE, "added 1 package\n");
        return statusFrom(L"FAKE_NPM_INSTALL_STATUS");
    }
    return 1;
}
