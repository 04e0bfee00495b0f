#pragma once
// A fresh temporary home folder for a test, with the state paths pointing
// into it; the previous HOME comes back afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "state/store.h"
#include "platform/fs.h"

class TestHome {
public:
    TestHome() {
        char tmpl[] = "/tmp/velmo-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        const char* old = std::getenv("HOME");
        hadHome_ = old != nullptr;
        if (hadHome_) oldHome_ = old;
        ::setenv("HOME", dir_.c_str(), 1);
        state::initStatePaths();
        config_ = dir_ + "/.config/velmo-cli";
    }
    ~TestHome() {
        if (hadHome_) ::setenv("HOME", oldHome_.c_str(), 1); else ::unsetenv("HOME");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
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
    std::string dir_, config_, oldHome_;
    bool hadHome_ = false;
};
