#include <windows.h>

#include <utility>

#include "platform/console/console_hold_win.h"
#include "platform/env.h"
#include "platform/fs/held_file_win.h"
#include "platform/fs/path.h"
#include "platform/process/search_path_win.h"
#include "platform/self_update/self_update.h"
#include "platform/unique_name_win.h"
#include "platform/utf16_win.h"

namespace platform {
namespace {

using win::narrow;
using win::widePath;

// The folder that receives the executable: the parent of the nearest
// node_modules folder above it, so that the package folder npm replaces
// holds nothing that runs; without one, the parent of its own folder.
std::string asideFolder(const std::string& exePath) {
    std::string dir = dirName(exePath);
    for (std::string d = dir;;) {
        std::string parent = dirName(d);
        if (parent == d) break;
        if (narrow(win::lowerCase(win::widen(baseName(d)))) == "node_modules") return parent;
        d = parent;
    }
    return dirName(dir);
}

// "velmo-cli.exe.<unique suffix>.old": the file name first, so that
// each executable finds its own leftovers and no other.
std::string asideName(const std::string& exePath) { return baseName(exePath) + "." + win::uniqueSuffix() + ".old"; }

// The file at path itself, a link not followed: its volume, its number on
// that volume, its size and when it was last written. A rename keeps all
// four; a new file, or the old one written anew, differs in one. Empty when
// nothing is there or it cannot be asked.
std::string fileID(const std::string& path) {
    HANDLE h = ::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok) return "";
    std::string id;
    for (DWORD part : {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.nFileSizeHigh,
                       info.nFileSizeLow, info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime}) {
        id += std::to_string(part) + ":";
    }
    return id;
}

bool isMissing(const std::string& path) {
    if (::GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

// Makes the folder and every missing one above it, as npm would make them:
// each takes the access rights of the folder it is made in.
bool makeFolders(const std::string& dir) {
    if (!isMissing(dir)) return true;
    std::string parent = dirName(dir);
    if (parent != dir && !makeFolders(parent)) return false;
    return ::CreateDirectoryW(widePath(dir).c_str(), nullptr) != 0 || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

velmo::Error renameError(const std::string& from, const std::string& to, DWORD e) {
    return velmo::Error("rename " + from + " " + to + ": " + win::errorText(e));
}

// Puts the program aside back at its path when its copy could not take
// that place: by rename, or else, should something hold the program too, as
// a fresh copy of it (a running executable may be read). Whether a program
// stands at the path again.
bool putBack(const std::string& aside, const std::string& exePath) {
    if (win::moveHeldFile(widePath(aside), widePath(exePath), MOVEFILE_WRITE_THROUGH) == ERROR_SUCCESS) return true;
    return ::CopyFileExW(widePath(aside).c_str(), widePath(exePath).c_str(), nullptr, nullptr, nullptr,
                         COPY_FILE_FAIL_IF_EXISTS) != 0;
}

}  // namespace

// The copy is made first, beside the place aside, so that only two renames on
// one volume lie between the program leaving its path and the copy taking
// it, and the console cannot end the program between them. A running
// executable may be read and so copied; the copy is no loaded image, so npm
// can delete or overwrite it like any file. A scanner that opens the fresh
// copy, or the program, is waited for at each rename.
velmo::Result<SteppedAside> stepAside(const std::string& exePath) {
    std::string folder = asideFolder(exePath);
    std::string aside = joinPath({folder, asideName(exePath)});
    std::string copy = joinPath({folder, asideName(exePath)});
    if (!::CopyFileExW(widePath(exePath).c_str(), widePath(copy).c_str(), nullptr, nullptr, nullptr,
                       COPY_FILE_FAIL_IF_EXISTS)) {
        return velmo::Error("copy " + exePath + " " + copy + ": " + win::errorText(::GetLastError()));
    }
    win::holdConsoleInterruptions();
    // No MOVEFILE_COPY_ALLOWED: that copies and then deletes, and a running
    // file cannot be deleted, only renamed, within one volume.
    if (DWORD e = win::moveHeldFile(widePath(exePath), widePath(aside), MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(widePath(copy).c_str());
        win::releaseConsoleInterruptions();
        return renameError(exePath, aside, e);
    }
    if (DWORD e = win::moveHeldFile(widePath(copy), widePath(exePath), MOVEFILE_WRITE_THROUGH)) {
        velmo::Error failed = renameError(copy, exePath, e);
        // The copy goes only once a program stands at the path again: with
        // both renames refused it is a second whole program to run by hand.
        if (putBack(aside, exePath)) {
            ::DeleteFileW(widePath(copy).c_str());
        } else {
            failed = velmo::Error(failed.message() + "; the program is left at " + aside);
        }
        win::releaseConsoleInterruptions();
        return failed;
    }
    return SteppedAside(exePath, aside, fileID(exePath));
}

velmo::Result<void> SteppedAside::stepBack() {
    if (aside_.empty()) return velmo::ok();
    const std::string aside = std::exchange(aside_, std::string());
    struct Release {
        ~Release() { win::releaseConsoleInterruptions(); }
    } release;
    if (isMissing(original_)) {
        // A failed install may have taken the package folder, and the ones
        // above it, with it.
        if (!makeFolders(dirName(original_))) {
            return velmo::Error("mkdir " + dirName(original_) + ": " + win::errorText(::GetLastError()));
        }
        if (DWORD e = win::moveHeldFile(widePath(aside), widePath(original_), MOVEFILE_WRITE_THROUGH)) {
            return renameError(aside, original_, e);
        }
        return velmo::ok();
    }
    // Nothing replaced the copy: the program itself takes its place again,
    // in one rename that never leaves the path empty. Should that fail, the
    // copy works as well, and the program aside goes on a later run.
    if (!copyID_.empty() && fileID(original_) == copyID_) {
        win::moveHeldFile(widePath(aside), widePath(original_), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    return velmo::ok();
}

void removeStepAsideLeftovers(const std::string& exePathOrEmpty) {
    std::string exePath = exePathOrEmpty;
    if (exePath.empty()) {
        auto self = executablePath();
        if (!self) return;
        exePath = *self;
    }
    // Only an npm install ever steps aside.
    if (win::lowerCase(win::widen(exePath)).find(L"node_modules") == std::wstring::npos) return;
    std::string folder = asideFolder(exePath);
    std::wstring pattern = widePath(joinPath({folder, baseName(exePath) + ".*.old"}));
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if ((fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        // Fails for a copy that still runs; that one goes next time.
        ::DeleteFileW(widePath(joinPath({folder, narrow(fd.cFileName)})).c_str());
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
}

}  // namespace platform
