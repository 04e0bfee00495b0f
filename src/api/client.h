#pragma once
// The gateway client: signed POST requests to the agent gateway and the
// typed operations on it.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.h"

namespace api {

// A request body: text keys to texts, integers or lists of integers.
using BodyValue = std::variant<std::string, std::int64_t, std::vector<std::int64_t>>;
using BodyMap = std::map<std::string, BodyValue>;

// Everything a client works with, given by its maker: the client reads no
// environment variable and no state file.
struct Settings {
    std::string BaseURL;   // the gateway's origin; checked when a request is made
    std::string ProxyURL;  // the proxy as given; empty: connect directly
    std::string Mid;       // the device identity, sent as mid and uuid
    std::string Secret;    // the login secret of the music operations; empty for login
};

class Client {
public:
    // Login operations: no secret sent.
    velmo::Result<std::string> GetQRCode();
    velmo::Result<std::string> CheckQRCode(const std::string& qrcode);

    // Music operations: each sends the settings' secret.
    velmo::Result<std::string> Search(const std::string& keyword, std::int64_t page, std::int64_t size);
    velmo::Result<std::string> Recommend(const std::string& type, const std::string& songName,
                                         const std::string& text, std::int64_t num);
    velmo::Result<std::string> Favorites();
    velmo::Result<std::string> Recent();
    velmo::Result<std::string> Stats(std::int64_t dateType, const std::string& date);
    velmo::Result<std::string> Charts(const std::string& rankID, std::int64_t page, std::int64_t size);
    velmo::Result<std::string> CreatePlaylist(const std::string& name, const std::vector<std::int64_t>& songs);

private:
    // One signed request; the answer's text unchanged on success.
    velmo::Result<std::string> doRequest(const std::string& path, const BodyMap* body);

    friend Client NewClient(Settings settings);
    explicit Client(Settings settings) : settings_(std::move(settings)) {}

    Settings settings_;
};

// A client with these settings. Its proxy URL is read when a request is
// made: one that cannot be read fails the request, never sends it directly.
Client NewClient(Settings settings);

}  // namespace api
