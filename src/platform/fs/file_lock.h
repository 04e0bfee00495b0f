#pragma once
// An exclusive lock that processes of one user take on a file, so that only
// one of them does a piece of work at a time. The system holds it for the
// process: it ends with the process however that ends, so a run that crashed
// or was killed never leaves it held.

#include <cstdint>
#include <string>

#include "util/result.h"

namespace platform {

class FileLock {
   public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Whether this holds the lock.
    explicit operator bool() const { return handle_ != kNone; }

   private:
    friend velmo::Result<FileLock> lockFile(const std::string& path, bool wait);
    static constexpr std::intptr_t kNone = -1;
    // Releases the lock and closes the open file (each platform's half).
    static void close(std::intptr_t handle);
    std::intptr_t handle_ = kNone;  // the open file: a descriptor or a HANDLE
};

// Locks the file at path, creating it (0600, empty) when missing; a link at
// the path is refused, never followed. With wait, blocks until the lock is
// free; without, an empty FileLock means another process holds it. The
// programs this process starts do not inherit the lock.
velmo::Result<FileLock> lockFile(const std::string& path, bool wait);

}  // namespace platform
