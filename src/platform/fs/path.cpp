#include "platform/fs/path.h"

namespace platform {
namespace {

bool isSep(char c) { return c == '/' || c == kPathSeparator; }

// Length of the part that cleaning never touches: "/" on POSIX; a drive
// ("C:"), plus its separator, or a UNC prefix on Windows.
size_t rootLength(const std::string& p) {
    if (kPathSeparator == '\\') {
        if (p.size() >= 2 && p[1] == ':') return (p.size() >= 3 && isSep(p[2])) ? 3 : 2;
        if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) return 2;
    }
    return (!p.empty() && isSep(p[0])) ? 1 : 0;
}

}  // namespace

std::string cleanPath(const std::string& path) {
    // Every run cleans its state paths, so the result is built in place:
    // one string, no list of parts.
    const size_t rootLen = rootLength(path);
    std::string out = path.substr(0, rootLen);
    for (char& c : out) {
        if (isSep(c)) c = kPathSeparator;
    }
    const bool rooted = !out.empty() && isSep(out.back());
    out.reserve(path.size());

    // Parts kept so far; the ".." ones can only be the leading ones.
    size_t parts = 0, upParts = 0;
    size_t i = rootLen;
    while (i < path.size()) {
        size_t end = i;
        while (end < path.size() && !isSep(path[end])) ++end;
        const size_t len = end - i;
        const bool dot = len == 1 && path[i] == '.';
        const bool dotDot = len == 2 && path[i] == '.' && path[i + 1] == '.';
        if (len == 0 || dot) {
        } else if (dotDot && parts > upParts) {
            // Drop the last part and the separator before it.
            out.resize(parts == 1 ? rootLen : out.rfind(kPathSeparator));
            --parts;
        } else if (dotDot && rooted) {
            // Nothing is above the root.
        } else {
            if (parts > 0) out += kPathSeparator;
            out.append(path, i, len);
            ++parts;
            if (dotDot) ++upParts;
        }
        i = end + 1;
    }
    if (out.empty()) return ".";
    return out;
}

std::string joinPath(std::initializer_list<std::string> parts) {
    std::string joined;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!joined.empty()) joined += kPathSeparator;
        joined += p;
    }
    if (joined.empty()) return "";
    return cleanPath(joined);
}

std::string dirName(const std::string& path) {
    size_t rootLen = rootLength(path);
    size_t i = path.size();
    while (i > rootLen && !isSep(path[i - 1])) --i;
    return cleanPath(path.substr(0, i));
}

std::string baseName(const std::string& path) {
    if (path.empty()) return ".";
    std::string p = path;
    while (p.size() > 1 && isSep(p.back())) p.pop_back();
    size_t i = p.size();
    while (i > 0 && !isSep(p[i - 1])) --i;
    std::string base = p.substr(i);
    return base.empty() ? std::string(1, kPathSeparator) : base;
}

}  // namespace platform
