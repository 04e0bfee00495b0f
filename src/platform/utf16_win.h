#pragma once
// Text conversion between the program's UTF-8 and the UTF-16 of the Windows
// API, and the wording of Windows error codes. Used only by the *_win.cpp
// halves of the platform layer.

#include <windows.h>

#include <string>

namespace platform::win {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
std::string narrow(const wchar_t* utf16, size_t length);

// A path for the wide file APIs: forward slashes become backslashes, and a
// long absolute path gets the \\?\ prefix (\\?\UNC\ for a share) so that
// MAX_PATH does not apply.
std::wstring widePath(const std::string& utf8Path);

// The system's description of an error code: lower-case first letter, no
// trailing period, as the program's other error texts read. The common
// file-system codes use the same words on every platform.
std::string errorText(DWORD code);

// The text of a FormatMessageW call that allocated buf (freed here), worded
// like errorText; empty when there is none.
std::string takeMessageText(wchar_t* buf, DWORD n);

}  // namespace platform::win
