#pragma once
// Finding programs and the system's own folder without ever looking in the
// current folder. Used only by the *_win.cpp halves of the platform layer.

#include <string>

#include "util/result.h"

namespace platform::win {

// The absolute path of the program, looked up like the command interpreter
// does (PATHEXT's extensions in turn) but only in PATH's absolute folders:
// never in the current folder or a folder named relative to it, where anyone
// may have put a file named like it. A name with a folder in it is taken as
// it stands.
velmo::Result<std::wstring> lookPath(const std::string& program);

// The system folder (C:\Windows\System32), where the command interpreter
// lives; never the folder of this program or the current one.
std::wstring systemDir();

// The command interpreter in the system folder.
std::wstring systemCmd();

// Whether the path names a file from a drive root or a network share, so
// that it means the same whatever the current folder is.
bool isAbsolutePath(const std::wstring& path);

std::wstring lowerCase(std::wstring s);

}  // namespace platform::win
