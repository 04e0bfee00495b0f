// The file helpers built on the per-system primitives of fs.h, the same on
// every system.
#include "platform/fs/fs.h"

#include "platform/fs/path.h"

namespace platform {

bool dirExists(const std::string& path) {
    auto kind = statPath(path);
    return kind && *kind == FileKind::Directory;
}

velmo::Result<void> makeOwnDir(const std::string& path) {
    auto kind = lstatPath(path);
    if (!kind) return kind.error();
    switch (*kind) {
        case FileKind::Directory:
            return velmo::ok();
        case FileKind::Missing:
            return makeDirs(path, 0755);
        case FileKind::File:
            return velmo::Error("mkdir " + path + ": not a directory");
        case FileKind::Other:
            break;
    }
    return velmo::Error("mkdir " + path + ": a link or special file is in the way and is not followed");
}

velmo::Result<void> copyFile(const std::string& src, const std::string& dst, std::size_t maxBytes) {
    // A link or a pipe in the source could hand out a private file of the
    // user's, or hang the copy; only plain files are copied.
    auto kind = lstatPath(src);
    if (kind && *kind == FileKind::Other) return velmo::Error("read " + src + ": not a regular file");
    auto data = readFile(src, maxBytes);
    if (!data) return data.error();
    // A new file renamed over the destination: a link planted there is
    // replaced, never written through.
    return writeFileAtomic(dst, *data, 0644);
}

velmo::Result<void> copyDir(const std::string& src, const std::string& dst, std::size_t maxFileBytes) {
    auto kind = lstatPath(src);
    if (kind && *kind == FileKind::Other) return velmo::Error("open " + src + ": not a regular folder");
    VELMO_TRY(makeOwnDir(dst));
    auto entries = listDir(src);
    if (!entries) return entries.error();
    for (const auto& e : *entries) {
        std::string from = joinPath({src, e.name});
        std::string to = joinPath({dst, e.name});
        VELMO_TRY(e.isDirectory ? copyDir(from, to, maxFileBytes) : copyFile(from, to, maxFileBytes));
    }
    return velmo::ok();
}

}  // namespace platform
