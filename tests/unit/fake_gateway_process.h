#pragma once
// The fake gateway (tests/gateway/fake_gateway.py) as a child process: it
// checks every request's signature with the build's salt, answers from a
// script file and logs each request as a JSON line.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_config.h"
#include "test_home.h"
#include "util/hex.h"

class FakeGatewayProcess {
public:
    // tls: serve HTTPS with a new CA (caFile() names it); proxy: also run a
    // forwarding proxy (proxyURL(), tunnels()).
    explicit FakeGatewayProcess(bool tls = false, bool proxy = false) {
        dir_ = temp_.dir();
        std::string script = std::filesystem::path(__FILE__).parent_path().parent_path() / "gateway" / "fake_gateway.py";
        std::vector<std::string> args = {"/usr/bin/python3", script, "--port", "0", "--script", dir_ + "/script.json",
                                         "--log", dir_ + "/requests.log"};
        if (tls) args.insert(args.end(), {"--tls-dir", dir_ + "/tls"});
        if (proxy) args.insert(args.end(), {"--proxy-log", dir_ + "/proxy.log"});
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::setenv("VELMO_SIGNING_SALT", build_config::kSigningSalt, 1);
            ::setenv("VELMO_VERSION", build_config::kVersion, 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.empty()) throw std::runtime_error("the fake gateway did not start");
        auto info = nlohmann::json::parse(line);
        url_ = info["url"];
        port_ = info["port"];
        if (!info["ca"].is_null()) ca_ = info["ca"];
        if (info.contains("proxy")) proxy_ = info["proxy"];
    }
    ~FakeGatewayProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    const std::string& url() const { return url_; }
    int port() const { return port_; }
    const std::string& caFile() const { return ca_; }
    const std::string& proxyURL() const { return proxy_; }

    // The answer for a path: its status, body bytes, a delay before the head
    // in seconds, and whether the body is cut short.
    void script(const std::string& path, int status, const std::string& body, double delay = 0,
                bool truncate = false) {
        std::string bodyHex = velmo::hex::encode(reinterpret_cast<const unsigned char*>(body.data()), body.size());
        script_[path] = {{"status", status}, {"body_hex", bodyHex}, {"delay", delay}, {"truncate", truncate}};
        std::ofstream(dir_ + "/script.json") << script_.dump();
    }
    // The answer for a path given as the script file's JSON entry, for the
    // fields script() does not cover (framing, trickle, trickle_body, body_size).
    void scriptEntry(const std::string& path, const nlohmann::json& entry) {
        script_[path] = entry;
        std::ofstream(dir_ + "/script.json") << script_.dump();
    }
    // Forgets the script and the recorded requests.
    void reset() {
        script_ = nlohmann::json::object();
        std::filesystem::remove(dir_ + "/script.json");
        std::filesystem::remove(dir_ + "/requests.log");
        std::filesystem::remove(dir_ + "/proxy.log");
    }
    std::vector<nlohmann::json> requests() const { return lines(dir_ + "/requests.log"); }
    std::vector<nlohmann::json> tunnels() const { return lines(dir_ + "/proxy.log"); }

private:
    static std::vector<nlohmann::json> lines(const std::string& path) {
        std::vector<nlohmann::json> out;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    TempDir temp_{"velmo-gw"};
    std::string dir_, url_, ca_, proxy_;
    int port_ = 0;
    pid_t pid_ = -1;
    nlohmann::json script_ = nlohmann::json::object();
};
