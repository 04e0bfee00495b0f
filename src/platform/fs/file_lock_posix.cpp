#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_text_posix.h"
#include "platform/fs/file_lock.h"

namespace platform {
namespace {

velmo::Error lockError(const std::string& op, const std::string& path, int err) {
    return velmo::Error(op + " " + path + ": " + posix::errnoText(err));
}

}  // namespace

void FileLock::close(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

velmo::Result<FileLock> lockFile(const std::string& path, bool wait) {
    // flock belongs to the open file, which the kernel closes when the
    // process ends; O_CLOEXEC keeps it out of the programs this one starts.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return lockError("open", path, errno);
    FileLock lock;
    lock.handle_ = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) return lockError("stat", path, errno);
    if (!S_ISREG(st.st_mode)) return velmo::Error("open " + path + ": not a regular file");
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return FileLock();
        return lockError("lock", path, errno);
    }
    return lock;
}

}  // namespace platform
