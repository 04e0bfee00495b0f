/*
 * Cleans, joins and splits paths by their text alone, without asking the file system. rootLength
 * marks off the prefix that ".." cannot climb above, and cleanPath resolves the rest part by part.
 * joinPath and dirName finish in cleanPath, while baseName cuts the raw text.
 */
#include "platform/path.h"

#include <vector>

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
    size_t rootLen = rootLength(path);
    std::string root = path.substr(0, rootLen);
    for (char& c : root) {
        if (isSep(c)) c = kPathSeparator;
    }
    // A drive without a separator is not rooted: "C:..\a" keeps its "..", while "C:\..\a" becomes
    // "C:\a".
    bool rooted = !root.empty() && isSep(root.back());

    std::vector<std::string> parts;
    std::string cur;
    auto flush = [&] {
        if (cur.empty() || cur == ".") {
        } else if (cur == "..") {
            // A kept ".." is never cancelled by the next one: "a/../../b" gives "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back("..");
            }
        } else {
            parts.push_back(cur);
        }
        cur.clear();
    };
    for (size_t i = rootLen; i < path.size(); ++i) {
        if (isSep(path[i])) {
            flush();
        } else {
            cur += path[i];
        }
    }
    // The last part has no separator after it to flush it.
    flush();

    std::string out = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += kPathSeparator;
        out += parts[i];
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
    // cleanPath would turn this into ".".
    if (joined.empty()) return "";
    return cleanPath(joined);
}

std::string dirName(const std::string& path) {
    size_t rootLen = rootLength(path);
    // The cut keeps the separator, so "/a" gives "/" and "a/b/" gives "a/b".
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
    // Empty only when the path was all separators.
    return base.empty() ? std::string(1, kPathSeparator) : base;
}

}  // namespace platform
