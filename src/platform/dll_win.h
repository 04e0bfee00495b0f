#pragma once
// Functions of the system libraries that are loaded only when first needed
// (WinHTTP, bcrypt). Used only by the *_win.cpp halves of the platform layer.

#include <windows.h>

namespace platform::win {

// Looks up one function of a loaded library; false when it is missing.
template <typename F>
bool bindProc(HMODULE module, const char* name, F& fn) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return fn != nullptr;
}

}  // namespace platform::win
