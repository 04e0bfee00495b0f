// A program for the Windows platform tests to run: it shows what arrived on
// its command line and behaves as the test asks.
//   args A B ...   each argument (UTF-8) on its own line on standard output
//   mixed          lines to standard output and standard error, interleaved
//   exit N         ends with status N
//   env NAME       [value] of the variable, or "unset"
//   tree FILE      starts "sleep" as a child, writes its process id to FILE,
//                  then sleeps itself
//   sleep          sleeps for a minute
//   lend PID FILE  gives process PID a handle to its standard output, writes
//                  the handle's value to FILE, then sleeps
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

namespace {

void put(HANDLE h, const std::string& s) {
    DWORD n;
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) put(out, "[" + utf8(argv[i]) + "]\n");
        return 0;
    }
    if (mode == L"mixed") {
        put(out, "out 1\n");
        Sleep(50);
        put(err, "err 1\n");
        Sleep(50);
        put(out, "out 2\n");
        return 0;
    }
    if (mode == L"exit" && argc > 2) return _wtoi(argv[2]);
    if (mode == L"env" && argc > 2) {
        wchar_t value[1024];
        DWORD n = GetEnvironmentVariableW(argv[2], value, 1024);
        put(out, n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND ? "unset\n" : "[" + utf8(std::wstring(value, n).c_str()) + "]\n");
        return 0;
    }
    if (mode == L"tree" && argc > 2) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
        std::string pid = std::to_string(pi.dwProcessId);
        HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        put(f, pid);
        CloseHandle(f);
        put(out, "started\n");
        Sleep(60000);
        return 0;
    }
    if (mode == L"lend" && argc > 3) {
        HANDLE other = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(_wtoi(argv[2])));
        HANDLE lent = nullptr;
        if (other == nullptr || !DuplicateHandle(GetCurrentProcess(), out, other, &lent, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            return 4;
        }
        HANDLE f = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        put(f, std::to_string(reinterpret_cast<std::uintptr_t>(lent)));
        CloseHandle(f);
        Sleep(60000);
        return 0;
    }
    if (mode == L"sleep") {
        Sleep(60000);
        return 0;
    }
    return 2;
}
