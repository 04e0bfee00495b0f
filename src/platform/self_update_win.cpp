#include <windows.h>

#include <atomic>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/search_path_win.h"
#include "platform/self_update.h"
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

// "velmo-cli.exe.<pid>-<counter>.old": the file name first, so that each
// executable finds its own leftovers and no other.
std::string asideName(const std::string& exePath) {
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return baseName(exePath) + "." + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(static_cast<unsigned long long>(now.QuadPart)) + "-" + std::to_string(counter++) + ".old";
}

bool exists(const std::string& path) { return ::GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

velmo::Result<SteppedAside> stepAside(const std::string& exePath) {
    std::string target = joinPath({asideFolder(exePath), asideName(exePath)});
    // No MOVEFILE_COPY_ALLOWED: a running file cannot be copied and deleted,
    // only renamed, and that works only within one volume.
    if (!::MoveFileExW(widePath(exePath).c_str(), widePath(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return velmo::Error("rename " + exePath + " " + target + ": " + win::errorText(::GetLastError()));
    }
    return SteppedAside{exePath, target};
}

velmo::Status stepBack(const SteppedAside& moved) {
    if (moved.aside.empty() || exists(moved.original)) return std::nullopt;
    // A failed install may have taken the package folder with it.
    ::CreateDirectoryW(widePath(dirName(moved.original)).c_str(), nullptr);
    if (!::MoveFileExW(widePath(moved.aside).c_str(), widePath(moved.original).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return velmo::Error("rename " + moved.aside + " " + moved.original + ": " + win::errorText(::GetLastError()));
    }
    return std::nullopt;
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
