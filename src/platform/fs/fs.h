#pragma once
// Files and folders. Error messages read like "open /x/y: permission
// denied": the operation, the path, and the system's reason in lower case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

enum class FileKind { Missing, File, Directory, Other };

// The largest state file the program reads; its own are well under 1 KiB.
inline constexpr std::size_t kMaxStateFileBytes = 1 << 20;

// Reads a whole regular file (links followed) of at most maxBytes. A folder,
// a pipe, a device or a longer file is an error, and nothing blocks waiting
// for a writer: a FIFO planted at the path fails at once instead of hanging.
velmo::Result<std::string> readFile(const std::string& path, std::size_t maxBytes = kMaxStateFileBytes);

// Writes the whole file so that no reader ever sees a half-written one and no
// other user can read it for a moment: a new file with the given mode from its
// first byte, in the same folder, then renamed over the path.
// The new file's name is tempSiblingPrefix(path) and a suffix of its own, so
// what an interrupted write leaves is known by the name of the file it was for.
velmo::Result<void> writeFileAtomic(const std::string& path, const std::string& data, int mode = 0600);
inline std::string tempSiblingPrefix(const std::string& path) { return path + ".tmp-"; }

// Creates or truncates the file with the given mode and writes the data.
velmo::Result<void> writeFile(const std::string& path, const std::string& data, int mode = 0644);

// Creates the folder and all missing parents; an existing folder is no error.
velmo::Result<void> makeDirs(const std::string& path, int mode = 0755);

velmo::Result<void> removeFile(const std::string& path);

// The time of the last change of what is at the path (a final link not
// followed), in seconds since the Unix epoch.
velmo::Result<std::int64_t> modifiedTime(const std::string& path);

// The kind of what is at the path, links followed. Missing when nothing is
// there; an error when the path cannot be examined for another reason.
velmo::Result<FileKind> statPath(const std::string& path);
// The same without following a final symbolic link (Other for a link).
velmo::Result<FileKind> lstatPath(const std::string& path);

struct DirEntry {
    std::string name;
    bool isDirectory;  // by the entry's own type, links not followed
};

// The folder's entries, sorted by name in ascending byte order.
velmo::Result<std::vector<DirEntry>> listDir(const std::string& path);

// True when the path names an existing folder, links followed.
bool dirExists(const std::string& path);

// Makes sure a real folder stands at the path, creating it (and missing
// parents) when nothing does. A link there is an error, never followed; a
// link among the parents is followed.
velmo::Result<void> makeOwnDir(const std::string& path);

// Copies a regular source file of at most maxBytes (a link or special file is
// refused) as a new 0644 file renamed over the destination, so that whatever
// was at the destination, a link included, is replaced rather than written
// through.
velmo::Result<void> copyFile(const std::string& src, const std::string& dst, std::size_t maxBytes);

// Copies the source tree into the destination, entries in ascending byte
// order, each subfolder's tree before the entry after it. Only real folders
// and regular files (each of at most maxFileBytes) are copied, on both sides
// no link is followed. Only creates and overwrites; stops at the first error,
// keeping what was copied.
velmo::Result<void> copyDir(const std::string& src, const std::string& dst, std::size_t maxFileBytes);

}  // namespace platform
