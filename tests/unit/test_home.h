#pragma once
// The surroundings a test runs in: environment variables set for one test,
// a fresh temporary folder, and a temporary home folder with the state paths
// pointing into it. Each puts back what it changed when it goes.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "state/store.h"

// Sets environment variables (or unsets them, given nothing) and puts the
// old values back, last change first.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Works in another folder while it lives, then in the one before again, also
// when a failed assertion ends the test early.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }

private:
    std::filesystem::path old_;
};

// A new empty folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "velmo-test") {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + tmpl);
        dir_ = tmpl;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

    // A path inside the folder, and small files and folders made there.
    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
    void file(const std::string& rel, const std::string& text) const {
        ASSERT_TRUE(platform::makeDirs(platform::dirName(path(rel))));
        ASSERT_TRUE(platform::writeFile(path(rel), text));
    }
    void folder(const std::string& rel) const { ASSERT_TRUE(platform::makeDirs(path(rel))); }
    // The file's text, or its read error in angle brackets.
    std::string read(const std::string& rel) const {
        auto r = platform::readFile(path(rel));
        return r ? *r : "<" + r.error().message() + ">";
    }

private:
    std::string dir_;
};

// HOME is a fresh temporary folder for the test's lifetime, and the state
// paths are worked out afresh inside it.
class TestHome {
public:
    TestHome() : config_(temp_.dir() + "/.config/velmo-cli") {
        env_.set("HOME", temp_.dir());
        state::initStatePaths();
    }
    const std::string& dir() const { return temp_.dir(); }
    const std::string& config() const { return config_; }
    std::string file(const std::string& name) const { return config_ + "/" + name; }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
    std::string read(const std::string& name) const {
        auto r = platform::readFile(file(name));
        return r ? *r : std::string("<missing>");
    }
    void write(const std::string& name, const std::string& data) const {
        (void)platform::writeFile(file(name), data, 0600);
    }
    int mode(const std::string& name) const {
        struct stat st;
        if (::stat(file(name).c_str(), &st) != 0) return -1;
        return static_cast<int>(st.st_mode & 0777);
    }

private:
    TempDir temp_;
    EnvGuard env_;
    std::string config_;
};
