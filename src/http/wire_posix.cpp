#include "http/wire_posix.h"

#include <openssl/evp.h>

#include <string_view>

#include "http/messages.h"

namespace http::posix {
namespace {

// The most of a proxy's refusal page that is read before the connection is
// dropped; the page itself is never shown.
constexpr size_t kMaxRefusalPage = 64 * 1024;

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

}  // namespace

velmo::Result<void> readAnswer(Connection& conn, ResponseReader& reader, WantBody wantBody, size_t* unread,
                         const velmo::Deadline& deadline) {
    char buffer[16384];
    while (reader.state() == ResponseReader::State::Head ||
           reader.state() == ResponseReader::State::Body) {
        auto got = conn.read(buffer, sizeof buffer, deadline);
        if (!got) return got.error();
        if (*got == 0) {
            reader.finish(conn.endConfirmed());
            break;
        }
        std::string_view data(buffer, *got);
        while (!data.empty()) {
            bool hadHead = reader.headComplete();
            size_t used = reader.feed(data);
            data.remove_prefix(used);
            if (!hadHead && reader.headComplete() && !wantBody(reader.status())) {
                reader.stopAfterHead();
                if (unread != nullptr) *unread = data.size();
                return velmo::ok();
            }
            if (used == 0) break;
        }
    }
    return velmo::ok();
}

std::string requestText(const Request& request) {
    const URL& url = request.url;
    bool defaultPort = url.port == (url.scheme == "https" ? 443 : 80);
    std::string host = hostPort(url);
    if (defaultPort) host.resize(host.rfind(':'));
    std::string wire = "POST " + url.target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) wire += name + ": " + value + "\r\n";
    wire += "Content-Length: " + std::to_string(request.body.size()) + "\r\nConnection: close\r\n\r\n";
    wire += request.body;
    return wire;
}

velmo::Result<void> openTunnel(Connection& conn, const Request& request, const velmo::Deadline& deadline) {
    std::string target = hostPort(request.url);
    std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (request.proxy && request.proxy->url.hasUserinfo) {
        head += "Proxy-Authorization: Basic " + base64(request.proxy->user + ":" + request.proxy->password) + "\r\n";
    }
    head += "\r\n";
    VELMO_TRY_WRAP(conn.writeAll(head, deadline), std::string(words::kProxy));
    // A refusal's page is read and dropped, so that the proxy sees its answer
    // taken; a tunnel's answer is the head alone.
    ResponseReader reader(kMaxRefusalPage);
    size_t early = 0;
    auto refusal = [](int status) { return status < 200 || status > 299; };
    auto read = readAnswer(conn, reader, refusal, &early, deadline);
    if (reader.headComplete() && refusal(reader.status())) {
        // Whatever befell the page, the proxy's verdict is the status.
        return velmo::Error(words::tunnelRefused(reader.status()));
    }
    if (!read) return read.error().wrap(std::string(words::kProxy));
    if (!reader.headComplete()) return velmo::Error(words::throughProxy(reader.error()));
    // Nothing may come from the server before the request went out: such
    // bytes are the proxy's, not the server's.
    if (early != 0) return velmo::Error(words::throughProxy("the proxy sent data before the tunnel was used"));
    return velmo::ok();
}

}  // namespace http::posix
