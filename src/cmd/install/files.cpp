#include "cmd/install/install.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace cmd::install {

std::string findSKILLMD(const std::string& executablePath) {
    std::string exe = executablePath;
    if (auto real = platform::resolveSymlinks(exe)) exe = *real;
    std::string dir = platform::dirName(exe);
    for (;;) {
        std::string candidate = platform::joinPath({dir, "SKILL.md"});
        auto kind = platform::statPath(candidate);
        if (kind && *kind != platform::FileKind::Missing) return candidate;
        std::string parent = platform::dirName(dir);
        if (parent == dir) return "";
        dir = parent;
    }
}

bool dirExists(const std::string& path) {
    auto kind = platform::statPath(path);
    return kind && *kind == platform::FileKind::Directory;
}

namespace {

// Skill files are a few KiB; anything near this is not a skill.
constexpr std::size_t kMaxSkillFileBytes = 16 << 20;

}  // namespace

velmo::Status makeOwnDir(const std::string& path) {
    auto kind = platform::lstatPath(path);
    if (!kind) return kind.error();
    switch (*kind) {
        case platform::FileKind::Directory:
            return std::nullopt;
        case platform::FileKind::Missing:
            return platform::makeDirs(path, 0755);
        case platform::FileKind::File:
            return velmo::Error("mkdir " + path + ": not a directory");
        case platform::FileKind::Other:
            break;
    }
    return velmo::Error("mkdir " + path + ": a link or special file is in the way and is not followed");
}

velmo::Status copyFile(const std::string& src, const std::string& dst) {
    // A link or a pipe in the source could hand out a private file of the
    // user's, or hang the copy; only plain files are copied.
    auto kind = platform::lstatPath(src);
    if (kind && *kind == platform::FileKind::Other) return velmo::Error("read " + src + ": not a regular file");
    auto data = platform::readFile(src, kMaxSkillFileBytes);
    if (!data) return data.error();
    // A new file renamed over the destination: a link planted there is
    // replaced, never written through.
    return platform::writeFileAtomic(dst, *data, 0644);
}

velmo::Status copyDir(const std::string& src, const std::string& dst) {
    auto kind = platform::lstatPath(src);
    if (kind && *kind == platform::FileKind::Other) return velmo::Error("open " + src + ": not a regular folder");
    if (auto err = makeOwnDir(dst)) return err;
    auto entries = platform::listDir(src);
    if (!entries) return entries.error();
    for (const auto& e : *entries) {
        std::string from = platform::joinPath({src, e.name});
        std::string to = platform::joinPath({dst, e.name});
        velmo::Status err = e.isDirectory ? copyDir(from, to) : copyFile(from, to);
        if (err) return err;
    }
    return std::nullopt;
}

}  // namespace cmd::install
