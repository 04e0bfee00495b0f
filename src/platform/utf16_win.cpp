/*
 * Converts strings in two API calls each, the first to learn the length and the second to fill a
 * string of exactly that size. Paths pass through widen and then have their separators and prefix
 * adjusted, while system messages come back through narrow. For error codes, fixed wordings are
 * tried first and the system's own text after them. No state is kept between calls.
 */
#include "platform/utf16_win.h"

#include <utility>

#include "util/text.h"

namespace platform::win {

std::wstring widen(const std::string& utf8) {
    // The API treats a length of zero as an error, so empty text has to return before the call.
    if (utf8.empty()) return std::wstring();
    // Because the length is passed explicitly, n counts no terminating null and nulls inside the
    // text survive.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* utf16, size_t length) {
    if (length == 0) return std::string();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string narrow(const std::wstring& utf16) { return narrow(utf16.data(), utf16.size()); }

std::wstring widePath(const std::string& utf8Path) {
    std::wstring p = widen(utf8Path);
    for (wchar_t& c : p) {
        if (c == L'/') c = L'\\';
    }
    // Only absolute paths can take the prefix; they are already clean when
    // they come from the path helpers.
    bool driveAbsolute = p.size() >= 3 && p[1] == L':' && p[2] == L'\\';
    // C:/a/b becomes C:\a\b and stays so up to 247 characters; from 248 on it gains the prefix.
    // C:a fails the test, having no backslash after the colon.
    if (driveAbsolute && p.size() >= 248) p = L"\\\\?\\" + p;
    // A share's path (\\server\share\...) takes the form \\?\UNC\server\share\...;
    // \\?\ and \\.\ paths are already in the device form.
    bool share = p.size() > 2 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'?' && p[2] != L'.';
    // Dropping the two leading backslashes turns \\srv\pub\x into \\?\UNC\srv\pub\x. A path
    // prefixed just above is passed over here, since its third character is now a question mark.
    if (share && p.size() >= 248) p = L"\\\\?\\UNC\\" + p.substr(2);
    return p;
}

std::string takeMessageText(wchar_t* buf, DWORD n) {
    std::string text;
    if (n != 0 && buf != nullptr) text = narrow(buf, n);
    if (buf != nullptr) ::LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return velmo::text::lowerFirstLetter(std::move(text));
}

std::string errorText(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "no such file or directory";
    case ERROR_ACCESS_DENIED:
        return "permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return "file exists";
    case ERROR_DIRECTORY:
        return "not a directory";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "no space left on device";
    case ERROR_FILENAME_EXCED_RANGE:
        return "file name too long";
    default:
        break;
    }
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer in buf, hence the cast of its address.
    // IGNORE_INSERTS leaves placeholders such as %1 as they are, as no arguments are given.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                               reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // A system without the English messages fails the first call; language 0 lets Windows choose
    // one it has.
    if (n == 0) {
        n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    }
    std::string text = takeMessageText(buf, n);
    return text.empty() ? "winapi error #" + std::to_string(code) : text;
}

}  // namespace platform::win
