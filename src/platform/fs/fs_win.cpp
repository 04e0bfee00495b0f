#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/dll_win.h"
#include "platform/fs/held_file_win.h"
#include "platform/unique_name_win.h"
#include "platform/utf16_win.h"

namespace platform {
namespace {

using win::widePath;

// "open C:\x: no such file or directory"
velmo::Error sysError(const std::string& op, const std::string& path, DWORD err) {
    return velmo::Error(op + " " + path + ": " + win::errorText(err));
}

bool isNotFound(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

bool isDirectoryPath(const std::wstring& wpath) {
    DWORD attrs = ::GetFileAttributesW(wpath.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Symbolic links and junctions count as links; other reparse points (cloud
// placeholders, deduplicated files) are ordinary files and folders.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

bool isLink(const std::wstring& wpath, DWORD attrs) {
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(wpath.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::FindClose(h);
    return isLinkTag(fd.dwReserved0);
}

// Opening a folder as a file is refused with "access denied"; say what the
// POSIX halves say instead.
velmo::Error openError(const std::string& op, const std::string& path, const std::wstring& wpath, DWORD err) {
    if (err == ERROR_ACCESS_DENIED && isDirectoryPath(wpath)) {
        return velmo::Error(op + " " + path + ": is a directory");
    }
    return sysError("open", path, err);
}

velmo::Result<void> writeAll(HANDLE h, const std::string& data, const std::string& path) {
    size_t off = 0;
    while (off < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, data.data() + off, chunk, &written, nullptr)) return sysError("write", path, ::GetLastError());
        off += written;
    }
    return velmo::ok();
}

DWORD attributesFor(int mode) { return (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY; }

// A name for the new file that no other run picks at the same moment, beside
// the target. The name is complete before it is widened: the \\?\ form that
// lifts MAX_PATH is chosen by the length of the whole name, and a target just
// short of the limit would otherwise get a temporary name beyond it without
// that form ("Naming Files, Paths, and Namespaces": MAX_PATH applies unless
// the path starts with \\?\).
std::wstring tempSibling(const std::string& path) { return widePath(tempSiblingPrefix(path) + win::uniqueSuffix()); }

// Renaming with flags, from Windows 10 1809 on; older headers lack the names.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameIgnoreReadOnlyAttribute = 0x40;

// Renames the open new file over the target. POSIX semantics replace a
// target that others hold open with delete sharing, which a plain rename
// refuses with "access denied"; where the system or the file system lacks
// them, a plain rename of the closed file follows. Either way a target held
// without delete sharing is waited for, for about a second. The handle is
// closed on return (INVALID_HANDLE_VALUE after).
DWORD replaceWith(HANDLE& h, const std::wstring& tmp, const std::wstring& target) {
    win::HeldFileWait wait;
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    // The flags share their place with ReplaceIfExists, which is all that
    // older headers declare. A read-only target is replaced too
    // (FILE_RENAME_INFORMATION: FILE_RENAME_IGNORE_READONLY_ATTRIBUTE, with
    // FILE_RENAME_REPLACE_IF_EXISTS), as a rename replaces one elsewhere.
    const DWORD flags =
        FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS | kRenameIgnoreReadOnlyAttribute;
    ::memcpy(buf.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    ::memcpy(info->FileName, target.c_str(), target.size() * sizeof(wchar_t));
    DWORD e = ERROR_SUCCESS;
    for (;;) {
        if (::SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(buf.size()))) {
            ::CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
            return ERROR_SUCCESS;
        }
        e = ::GetLastError();
        if (!wait.again(e)) break;
    }
    // Another holder that still has the target: the rename by name would
    // fail the same way. Not supported here (before Windows 10 1809, FAT
    // volumes, network shares), or "access denied", which is also what a
    // system without the read-only flag answers for a read-only target: the
    // rename by name, which needs the file closed.
    if (win::isHeldByAnother(e) && e != ERROR_ACCESS_DENIED) return e;
    ::CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    // MoveFileEx never replaces a read-only file; the replacement gets the
    // attributes its writer asks for.
    DWORD attrs = ::GetFileAttributesW(target.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(target.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    }
    for (;;) {
        if (::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ERROR_SUCCESS;
        }
        e = ::GetLastError();
        if (!wait.again(e)) return e;
    }
}

// The access list of every folder this program creates: full control for
// the user running it, SYSTEM and the Administrators, inherited by what goes
// inside, and nothing from the folder above. A profile on a second drive
// would otherwise pass on that drive's "Users may read" to the state files.
// advapi32 is loaded from the system folder only when a folder is made.
class FolderSecurity {
public:
    FolderSecurity() {
        HMODULE m = win::loadSystemLibrary(L"advapi32.dll");
        if (m == nullptr) {
            error_ = ::GetLastError();
            return;
        }
        auto openToken = proc<BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE)>(m, "OpenProcessToken");
        auto tokenInfo = proc<BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD)>(
            m, "GetTokenInformation");
        auto sidText = proc<BOOL(WINAPI*)(PSID, LPWSTR*)>(m, "ConvertSidToStringSidW");
        auto fromSddl = proc<BOOL(WINAPI*)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG)>(
            m, "ConvertStringSecurityDescriptorToSecurityDescriptorW");
        if (!openToken || !tokenInfo || !sidText || !fromSddl) {
            error_ = ERROR_PROC_NOT_FOUND;
            return;
        }
        HANDLE token = nullptr;
        if (!openToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            error_ = ::GetLastError();
            return;
        }
        std::vector<unsigned char> user(256);
        DWORD size = 0;
        BOOL got = tokenInfo(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
        if (!got && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            user.resize(size);
            got = tokenInfo(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
        }
        if (!got) error_ = ::GetLastError();
        ::CloseHandle(token);
        if (!got) return;
        wchar_t* sid = nullptr;
        if (!sidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
            error_ = ::GetLastError();
            return;
        }
        // P: protected, nothing inherited from above; OICI: passed on to
        // files and folders inside; FA: full access.
        std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
        ::LocalFree(sid);
        if (!fromSddl(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) error_ = ::GetLastError();
    }
    FolderSecurity(const FolderSecurity&) = delete;
    FolderSecurity& operator=(const FolderSecurity&) = delete;
    ~FolderSecurity() {
        if (descriptor_ != nullptr) ::LocalFree(descriptor_);
    }
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }
    DWORD error() const { return error_; }

private:
    template <typename F>
    static F proc(HMODULE m, const char* name) {
        F fn = nullptr;
        win::bindProc(m, name, fn);
        return fn;
    }
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    DWORD error_ = ERROR_SUCCESS;
};

velmo::Result<void> makeDirsWith(const std::string& path, FolderSecurity& security) {
    auto kind = statPath(path);
    if (kind.ok() && *kind == FileKind::Directory) return velmo::ok();
    if (kind.ok() && *kind != FileKind::Missing) return sysError("mkdir", path, ERROR_DIRECTORY);
    std::string parent = dirName(path);
    if (parent != path && parent != ".") {
        VELMO_TRY(makeDirsWith(parent, security));
    }
    if (security.descriptor() == nullptr) return sysError("mkdir", path, security.error());
    std::wstring wpath = widePath(path);
    SECURITY_ATTRIBUTES sa{sizeof sa, security.descriptor(), FALSE};
    if (!::CreateDirectoryW(wpath.c_str(), &sa)) {
        DWORD e = ::GetLastError();
        if (isDirectoryPath(wpath)) return velmo::ok();
        return sysError("mkdir", path, e);
    }
    return velmo::ok();
}

}  // namespace

velmo::Result<std::string> readFile(const std::string& path, std::size_t maxBytes) {
    std::wstring wpath = widePath(path);
    HANDLE h = ::CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return openError("read", path, wpath, ::GetLastError());
    auto fail = [&](velmo::Error e) -> velmo::Result<std::string> {
        ::CloseHandle(h);
        return e;
    };
    // Only a file on disk: a pipe or a device would block or never end.
    if (::GetFileType(h) != FILE_TYPE_DISK) return fail(velmo::Error("read " + path + ": not a regular file"));
    auto tooLarge = [&] {
        return velmo::Error("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
    };
    LARGE_INTEGER size;
    if (::GetFileSizeEx(h, &size) && static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return fail(tooLarge());
    std::string data;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) return fail(sysError("read", path, ::GetLastError()));
        if (n == 0) break;
        if (data.size() + n > maxBytes) return fail(tooLarge());
        data.append(buf, n);
    }
    ::CloseHandle(h);
    return data;
}

velmo::Result<void> writeFileAtomic(const std::string& path, const std::string& data, int mode) {
    std::wstring wpath = widePath(path);
    std::wstring tmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // CREATE_NEW never opens a file that someone else put there; the new
    // file takes the folder's access rights, like every file of the user's.
    // DELETE access lets the open file be renamed over the old one.
    for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = tempSibling(path);
        h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) return openError("open", path, wpath, ::GetLastError());
    auto fail = [&](velmo::Error e) -> velmo::Result<void> {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        ::DeleteFileW(tmp.c_str());
        return e;
    };
    if (auto written = writeAll(h, data, path); !written) return fail(written.error());
    if (!::FlushFileBuffers(h)) return fail(sysError("sync", path, ::GetLastError()));
    // The new file is closed on return, renamed or not.
    if (DWORD e = replaceWith(h, tmp, wpath); e != ERROR_SUCCESS) return fail(sysError("rename", path, e));
    if (attributesFor(mode) != FILE_ATTRIBUTE_NORMAL) ::SetFileAttributesW(wpath.c_str(), attributesFor(mode));
    return velmo::ok();
}

velmo::Result<void> writeFile(const std::string& path, const std::string& data, int mode) {
    std::wstring wpath = widePath(path);
    HANDLE h = ::CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             attributesFor(mode), nullptr);
    if (h == INVALID_HANDLE_VALUE) return openError("open", path, wpath, ::GetLastError());
    // OPEN_ALWAYS and then truncating keeps the attributes of an existing
    // file, as opening it for writing does elsewhere.
    if (!::SetEndOfFile(h)) {
        DWORD e = ::GetLastError();
        ::CloseHandle(h);
        return sysError("truncate", path, e);
    }
    auto written = writeAll(h, data, path);
    if (!::CloseHandle(h) && written) return sysError("close", path, ::GetLastError());
    return written;
}

// The mode has no counterpart here: every folder made gets the access list
// of FolderSecurity. The folders already there are left as they are.
velmo::Result<void> makeDirs(const std::string& path, int) {
    auto kind = statPath(path);
    if (kind.ok() && *kind == FileKind::Directory) return velmo::ok();
    FolderSecurity security;
    return makeDirsWith(path, security);
}

velmo::Result<void> removeFile(const std::string& path) {
    if (!::DeleteFileW(widePath(path).c_str())) return sysError("remove", path, ::GetLastError());
    return velmo::ok();
}

velmo::Result<std::int64_t> modifiedTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA ad;
    if (!::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &ad)) {
        return sysError("lstat", path, ::GetLastError());
    }
    // 100-nanosecond intervals since 1601-01-01.
    ULARGE_INTEGER t;
    t.LowPart = ad.ftLastWriteTime.dwLowDateTime;
    t.HighPart = ad.ftLastWriteTime.dwHighDateTime;
    return static_cast<std::int64_t>(t.QuadPart / 10000000ULL) - 11644473600LL;
}

velmo::Result<FileKind> statPath(const std::string& path) {
    std::wstring wpath = widePath(path);
    WIN32_FILE_ATTRIBUTE_DATA ad;
    if (!::GetFileAttributesExW(wpath.c_str(), GetFileExInfoStandard, &ad)) {
        DWORD e = ::GetLastError();
        if (isNotFound(e)) return FileKind::Missing;
        return sysError("stat", path, e);
    }
    DWORD attrs = ad.dwFileAttributes;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Follow the link to what it names.
        HANDLE h = ::CreateFileW(wpath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = ::GetLastError();
            if (isNotFound(e)) return FileKind::Missing;
            return sysError("stat", path, e);
        }
        BY_HANDLE_FILE_INFORMATION info;
        BOOL ok = ::GetFileInformationByHandle(h, &info);
        DWORD e = ::GetLastError();
        ::CloseHandle(h);
        if (!ok) return sysError("stat", path, e);
        attrs = info.dwFileAttributes;
    }
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::File;
}

velmo::Result<FileKind> lstatPath(const std::string& path) {
    std::wstring wpath = widePath(path);
    WIN32_FILE_ATTRIBUTE_DATA ad;
    if (!::GetFileAttributesExW(wpath.c_str(), GetFileExInfoStandard, &ad)) {
        DWORD e = ::GetLastError();
        if (isNotFound(e)) return FileKind::Missing;
        return sysError("lstat", path, e);
    }
    if (isLink(wpath, ad.dwFileAttributes)) return FileKind::Other;
    return (ad.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::File;
}

velmo::Result<std::vector<DirEntry>> listDir(const std::string& path) {
    std::wstring pattern = widePath(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L':') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    std::vector<DirEntry> entries;
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = ::GetLastError();
        // An empty volume root has not even "." to list.
        if (e == ERROR_FILE_NOT_FOUND && isDirectoryPath(widePath(path))) return entries;
        if (e == ERROR_DIRECTORY || (isNotFound(e) && !isDirectoryPath(widePath(path)) &&
                                     ::GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES)) {
            return sysError("open", path, ERROR_DIRECTORY);
        }
        return sysError("open", path, e);
    }
    do {
        std::wstring wname = fd.cFileName;
        if (wname == L"." || wname == L"..") continue;
        bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(fd.dwReserved0);
        bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link;
        entries.push_back({win::narrow(wname), dir});
    } while (::FindNextFileW(h, &fd));
    DWORD e = ::GetLastError();
    ::FindClose(h);
    if (e != ERROR_NO_MORE_FILES) return sysError("readdir", path, e);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace platform
