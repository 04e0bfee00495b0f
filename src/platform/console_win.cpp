#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/utf16_win.h"

namespace platform {

void prepareStdio() {
    // Text mode would turn every "\n" into "\r\n"; agents get the bytes the
    // program writes.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::vector<std::string> commandLineArgs(int argc, char** argv) {
    // The narrow argv is in the ANSI code page and loses every character
    // outside it; the wide command line has them all.
    std::vector<std::string> args;
    int n = 0;
    LPWSTR* wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wargv == nullptr) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 1; i < n; ++i) args.push_back(win::narrow(wargv[i], ::wcslen(wargv[i])));
    ::LocalFree(wargv);
    return args;
}

void sleepSeconds(int seconds) { ::Sleep(static_cast<DWORD>(seconds) * 1000u); }

}  // namespace platform
