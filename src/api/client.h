#pragma once
// The gateway client: signed POST requests to the agent gateway and the
// typed operations on it.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "util/result.h"

namespace api {

// A request body: text keys to texts, integers or lists of integers.
using BodyValue = std::variant<std::string, std::int64_t, std::vector<std::int64_t>>;
using BodyMap = std::map<std::string, BodyValue>;

class Client {
public:
    Client(std::string baseURL, std::string proxy);

    // Login operations: no secret needed.
    velmo::Result<std::string> GetQRCode();
    velmo::Result<std::string> CheckQRCode(const std::string& qrcode);

    // Music operations: each reads the login secret first; without one the
    // error reads "not logged in: " and the reason.
    velmo::Result<std::string> Search(const std::string& keyword, std::int64_t page, std::int64_t size);
    velmo::Result<std::string> Recommend(const std::string& type, const std::string& songName,
                                         const std::string& text, std::int64_t num);
    velmo::Result<std::string> Favorites();
    velmo::Result<std::string> Recent();
    velmo::Result<std::string> Stats(std::int64_t dateType, const std::string& date);
    velmo::Result<std::string> Charts(const std::string& rankId, std::int64_t page, std::int64_t size);
    velmo::Result<std::string> CreatePlaylist(const std::string& name, const std::vector<std::int64_t>& songs);

    // One signed request; the answer's text unchanged on success.
    velmo::Result<std::string> doRequest(const std::string& path, const BodyMap* body);

private:
    std::string baseURL_;
    std::string proxy_;  // empty: direct
};

// A client for the configured gateway with the proxy of --proxy (ProxyURL).
Client NewClient();

}  // namespace api
