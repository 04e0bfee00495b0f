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

velmo::Status copyFile(const std::string& src, const std::string& dst) {
    auto data = platform::readFile(src);
    if (!data) return data.error();
    return platform::writeFile(dst, *data, 0644);
}

velmo::Status copyDir(const std::string& src, const std::string& dst) {
    if (auto err = platform::makeDirs(dst, 0755)) return err;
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
