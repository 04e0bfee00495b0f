#pragma once
// Windows DLLs the program needs only now and then (WinHTTP for a request,
// bcrypt for a signature, advapi32 for a folder's access list) are loaded on
// first use, and only from the system folder, so that no DLL planted beside
// the program or in the current folder is ever loaded in their place. Used
// only by the *_win.cpp halves of the platform layer.

#include <windows.h>

namespace platform::win {

inline HMODULE loadSystemLibrary(const wchar_t* name) {
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Looks up one function of a loaded library; false when it is missing.
template <typename F>
bool bindProc(HMODULE module, const char* name, F& fn) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return fn != nullptr;
}

}  // namespace platform::win
