// Test helper for the end-to-end suite under wine: wine replaces USERPROFILE,
// TEMP, TMP and PATH with its own values and drops HOME, so the suite passes
// them as VELMO_WINE_SET_<NAME> (and names to remove in VELMO_WINE_UNSET,
// separated by ';'). This launcher puts them in place and runs the program
// named by VELMO_WINE_EXE with its own command line unchanged, so every
// argument arrives exactly as quoted. Its exit status is the program's, also
// when Ctrl+C or Ctrl+Break on a shared console reaches both: the launcher
// waits out the program's answer to it rather than ending first.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring getVar(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::wstring();
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    return v;
}

// The command line after the launcher's own name, by the rules that
// CommandLineToArgvW applies to the program name.
const wchar_t* argumentsOf(const wchar_t* line) {
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

// Handled here, so the default handler does not end the launcher; the
// program gets the same event and decides for itself.
BOOL WINAPI outlastTheProgram(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

int main() {
    SetConsoleCtrlHandler(outlastTheProgram, TRUE);
    const std::wstring prefix = L"VELMO_WINE_SET_";
    std::vector<std::pair<std::wstring, std::wstring>> sets;
    std::vector<std::wstring> helperVars;
    LPWCH block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
        std::wstring entry = e;
        size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        std::wstring name = entry.substr(0, eq);
        if (name.starts_with(prefix)) sets.emplace_back(name.substr(prefix.size()), entry.substr(eq + 1));
        if (name.starts_with(L"VELMO_WINE_")) helperVars.push_back(name);
    }
    FreeEnvironmentStringsW(block);

    std::wstring exe = getVar(L"VELMO_WINE_EXE");
    std::wstring unset = getVar(L"VELMO_WINE_UNSET");
    for (const auto& name : helperVars) SetEnvironmentVariableW(name.c_str(), nullptr);
    size_t start = 0;
    while (start <= unset.size()) {
        size_t end = unset.find(L';', start);
        if (end == std::wstring::npos) end = unset.size();
        std::wstring name = unset.substr(start, end - start);
        if (!name.empty()) SetEnvironmentVariableW(name.c_str(), nullptr);
        start = end + 1;
    }
    for (const auto& [name, value] : sets) SetEnvironmentVariableW(name.c_str(), value.c_str());

    if (exe.empty()) {
        static const char msg[] = "wine-launch: VELMO_WINE_EXE is not set\n";
        DWORD n;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, sizeof msg - 1, &n, nullptr);
        return 125;
    }
    std::wstring line = L"\"" + exe + L"\"";
    const wchar_t* args = argumentsOf(GetCommandLineW());
    if (*args != L'\0') line += L" " + std::wstring(args);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Under a loaded machine wine's process creation now and then fails
    // once and works the next time. A failed CreateProcessW starts nothing,
    // so trying again cannot run the program twice.
    DWORD error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::wstring commandLine = line;  // CreateProcessW may write into it
        if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                           &pi)) {
            error = 0;
            break;
        }
        error = GetLastError();
        Sleep(200 * (attempt + 1));
    }
    if (error != 0) {
        char msg[80];
        int len = std::snprintf(msg, sizeof msg, "wine-launch: cannot start the program (error %lu)\n", error);
        DWORD n;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, static_cast<DWORD>(len), &n, nullptr);
        return 126;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
