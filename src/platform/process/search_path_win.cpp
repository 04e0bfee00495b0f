/*
 * Turns a program name into the path of an existing file by trying extensions in a fixed order. A
 * name holding a slash, backslash or colon is tested directly; any other is joined to each
 * absolute PATH folder in turn, and the first hit wins. The extension list is lowercased before it
 * is split, and the matching relies on that.
 */
#include "platform/process/search_path_win.h"

#include <windows.h>

#include <vector>

#include "platform/utf16_win.h"
#include "util/ascii.h"

namespace platform::win {
namespace {

bool isFile(const std::wstring& path) {
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Empty parts are dropped, so ";;" or a trailing ";" in PATHEXT yields no empty extension, which
// would match every name.
std::vector<std::wstring> split(const std::wstring& s, wchar_t sep) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        std::wstring part = s.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::wstring::npos) return parts;
        start = end + 1;
    }
}

std::wstring envW(const wchar_t* name) {
    // Without a buffer the call returns the length including the terminator; the second call
    // returns it without, so the resize trims the extra character.
    DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::wstring();
    std::wstring v(n, L'\0');
    n = ::GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    return v;
}

// The file that runs for a program name with the given extensions tried in
// turn; a name that already ends in one of them is tried as it stands first.
std::wstring findExecutable(const std::wstring& base, const std::vector<std::wstring>& exts) {
    // Lowercased for the comparison only. "Build.CMD" is tried as written, then as "Build.CMD.com"
    // and so on; "build" is never tried without an extension.
    std::wstring lbase = lowerCase(base);
    for (const auto& ext : exts) {
        if (lbase.size() > ext.size() && lbase.compare(lbase.size() - ext.size(), ext.size(), ext) == 0) {
            if (isFile(base)) return base;
            break;
        }
    }
    for (const auto& ext : exts) {
        if (isFile(base + ext)) return base + ext;
    }
    return std::wstring();
}

}  // namespace

std::wstring lowerCase(std::wstring s) {
    for (wchar_t& c : s) c = velmo::ascii::toLower(c);
    return s;
}

bool isAbsolutePath(const std::wstring& p) {
    // The separator after the colon is required: "C:tools" is relative to the current folder of
    // drive C.
    bool drive = p.size() >= 3 && velmo::ascii::isLetter(p[0]) && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/');
    bool share = p.size() >= 3 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/');
    return drive || share;
}

velmo::Result<std::wstring> lookPath(const std::string& program) {
    std::wstring exts = envW(L"PATHEXT");
    if (exts.empty()) exts = L".com;.exe;.bat;.cmd";
    std::vector<std::wstring> extList = split(lowerCase(exts), L';');
    std::wstring wprog = widen(program);
    if (wprog.find_first_of(L"\\/:") != std::wstring::npos) {
        std::wstring found = findExecutable(wprog, extList);
        if (!found.empty()) return found;
        return velmo::Error("exec: \"" + program + "\": file does not exist");
    }
    for (const auto& dir : split(envW(L"PATH"), L';')) {
        std::wstring d = dir;
        // Quotes come off before the absolute test, which would reject a path starting with one.
        if (d.size() >= 2 && d.front() == L'"' && d.back() == L'"') d = d.substr(1, d.size() - 2);
        // "." or "tools\bin" would mean the current folder again.
        if (!isAbsolutePath(d)) continue;
        // back() is valid here because an absolute path has at least three characters.
        if (d.back() != L'\\' && d.back() != L'/') d += L'\\';
        std::wstring found = findExecutable(d + wprog, extList);
        if (!found.empty()) return found;
    }
    return velmo::Error("start " + program + ": not found in PATH");
}

std::wstring systemDir() {
    wchar_t buf[MAX_PATH + 1];
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH + 1);
    // A result above MAX_PATH is the size needed, not a length written, so buf holds no path then.
    if (n == 0 || n > MAX_PATH) return L"C:\\Windows\\System32";
    return std::wstring(buf, n);
}

std::wstring systemCmd() { return systemDir() + L"\\cmd.exe"; }

}  // namespace platform::win
