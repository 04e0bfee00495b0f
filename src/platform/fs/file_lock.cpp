/*
 * Gives each open handle one owner: a move leaves kNone behind in the source, so neither
 * assignment nor the destructor closes it twice.
 */
#include "platform/fs/file_lock.h"

#include <utility>

namespace platform {

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNone) close(handle_);
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != kNone) close(handle_);
}

}  // namespace platform
