/*
 * Reads, writes, examines and lists files and folders through POSIX system calls, turning each
 * failure into an error value that names the operation and the path. The error number is passed
 * along as a plain value, so errno has to be picked up before another call can change it. Both
 * ways of writing a file send their bytes through writeAll, and both ways of examining a path
 * classify the answer through kindOf. Nothing is kept between calls: a descriptor opened by a
 * function is closed before that function returns.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/fs/fs.h"
#include "platform/errno_text_posix.h"
#include "platform/fs/path.h"

namespace platform {
namespace {

// "open /x: no such file or directory"
velmo::Error sysError(const std::string& op, const std::string& path, int err) {
    return velmo::Error(op + " " + path + ": " + posix::errnoText(err));
}

// A write may take fewer bytes than offered, so the loop goes on from where it stopped: if 60 of
// 100 bytes are taken, the next call offers 40 from offset 60. On failure the descriptor stays
// open, and closing it is left to the caller.
velmo::Result<void> writeAll(int fd, const std::string& data, const std::string& path) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysError("write", path, errno);
        }
        off += static_cast<size_t>(n);
    }
    return velmo::ok();
}

// A symbolic link shows up here, as Other, only when st was filled by lstat; stat has already
// followed it.
FileKind kindOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISREG(st.st_mode)) return FileKind::File;
    return FileKind::Other;
}

}  // namespace

velmo::Result<std::string> readFile(const std::string& path, std::size_t maxBytes) {
    // Looked at before it is opened, so that a device is never opened at all;
    // then checked again on the open file, which is what is read.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return sysError("open", path, errno);
    if (S_ISDIR(st.st_mode)) return sysError("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) return velmo::Error("read " + path + ": not a regular file");
    // If a FIFO took the file's place after the stat, O_NONBLOCK keeps the open from waiting for a
    // writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return sysError("open", path, errno);
    auto fail = [&](velmo::Error e) -> velmo::Result<std::string> {
        ::close(fd);
        return e;
    };
    if (::fstat(fd, &st) != 0) return fail(sysError("stat", path, errno));
    if (!S_ISREG(st.st_mode)) return fail(velmo::Error("read " + path + ": not a regular file"));
    auto tooLarge = [&] {
        return velmo::Error("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
    };
    // The limit is inclusive: a file of exactly maxBytes passes.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(tooLarge());
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(sysError("read", path, errno));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (data.size() + static_cast<size_t>(n) > maxBytes) return fail(tooLarge());
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

velmo::Result<void> writeFileAtomic(const std::string& path, const std::string& data, int mode) {
    std::string tmpl = tempSiblingPrefix(path) + "XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkstemp creates the file with 0600 and O_EXCL: never readable by
    // others, never a file someone planted.
    int fd = ::mkstemp(name.data());
    if (fd < 0) return sysError("open", path, errno);
    std::string tmp(name.data());
    // Usable only while fd is open; the steps from the close onward remove the temporary file
    // themselves, so that fd is not closed twice.
    auto fail = [&](velmo::Error e) -> velmo::Result<void> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return e;
    };
    // Sets the mode exactly, as fchmod is not subject to the umask.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(sysError("chmod", path, errno));
    if (auto written = writeAll(fd, data, path); !written) return fail(written.error());
    // The data is flushed before the rename, so the path is not switched to contents that are
    // still unwritten.
    if (::fsync(fd) != 0) return fail(sysError("sync", path, errno));
    if (::close(fd) != 0) {
        // Saved first, because unlink may change errno.
        int e = errno;
        ::unlink(tmp.c_str());
        return sysError("close", path, e);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return sysError("rename", path, e);
    }
    return velmo::ok();
}

velmo::Result<void> writeFile(const std::string& path, const std::string& data, int mode) {
    // The mode counts only for a newly created file, less the umask; an existing one keeps its
    // permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return sysError("open", path, errno);
    auto written = writeAll(fd, data, path);
    // An earlier write error takes precedence over one from the close.
    if (::close(fd) != 0 && written) return sysError("close", path, errno);
    return written;
}

velmo::Result<void> makeDirs(const std::string& path, int mode) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return velmo::ok();
        return sysError("mkdir", path, ENOTDIR);
    }
    // Parents come first: for /a/b/c with only /a present, the recursion stops at /a, then makes
    // /a/b and finally /a/b/c.
    std::string parent = dirName(path);
    if (parent != path && parent != "." && parent != "/") {
        VELMO_TRY(makeDirs(parent, mode));
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        int e = errno;
        // Another process may have made the folder since the stat above, which counts as success.
        if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return velmo::ok();
        return sysError("mkdir", path, e);
    }
    return velmo::ok();
}

velmo::Result<void> removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
    return velmo::ok();
}

velmo::Result<std::int64_t> modifiedTime(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return sysError("lstat", path, errno);
    return static_cast<std::int64_t>(st.st_mtime);
}

velmo::Result<FileKind> statPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // A link whose target is gone also ends here as Missing, while lstatPath reports it as
        // Other.
        if (errno == ENOENT) return FileKind::Missing;
        return sysError("stat", path, errno);
    }
    return kindOf(st);
}

velmo::Result<FileKind> lstatPath(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return FileKind::Missing;
        return sysError("lstat", path, errno);
    }
    return kindOf(st);
}

velmo::Result<std::vector<DirEntry>> listDir(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return sysError("open", path, errno);
    std::vector<DirEntry> entries;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = false;
        if (e->d_type == DT_DIR) {
            isDir = true;
        } else if (e->d_type == DT_UNKNOWN) {
            // Some file systems leave the type unknown, so the entry is examined itself; if that
            // fails, it is listed as not a folder.
            struct stat st;
            std::string full = path + "/" + name;
            isDir = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, isDir});
    }
    ::closedir(dir);
    // readdir promises no order; sorting by bytes puts "Z" before "a".
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace platform
