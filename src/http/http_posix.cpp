// HTTP/1.1 on POSIX: one POST per process over a socket of its own, with TLS
// from the OpenSSL libraries linked into the program. Nothing of OpenSSL runs
// before the first request, so commands that send nothing pay only for the
// larger executable.
//
// This file ties the modules of the exchange together: the name lookup
// (name_lookup_posix.h), the connection and its TLS (connection_posix.h,
// with trust_store_posix.h and tls_library_posix.h), and what goes over the
// wire (wire_posix.h). One deadline (util/deadline.h) bounds the whole
// exchange, from the name lookup to the last body byte.

#include <openssl/err.h>

#include <cerrno>
#include <optional>
#include <string>

#include "http/response.h"
#include "http/url.h"
#include "http/connection_posix.h"
#include "util/deadline.h"
#include "http/http.h"
#include "http/messages.h"
#include "http/wire_posix.h"
#include "platform/descriptors_posix.h"

namespace http {
namespace {

using posix::Connection;
using velmo::Deadline;

// The whole exchange; sets `headArrived` once the answer's head is in.
velmo::Result<void> exchange(const Request& request, Response& response, bool& headArrived,
                       const velmo::Deadline& deadline) {
    const URL& url = request.url;
    Connection conn;
    if (request.proxy) {
        VELMO_TRY_WRAP(conn.open(request.proxy->url, deadline), std::string(words::kProxy));
        VELMO_TRY(posix::openTunnel(conn, request, deadline));
    } else {
        VELMO_TRY(conn.open(url, deadline));
    }
    if (url.scheme == "https") VELMO_TRY(conn.startTLS(url, deadline));

    VELMO_TRY(conn.writeAll(posix::requestText(request), deadline));

    ResponseReader reader;
    auto onlyOK = [](int status) { return status == 200; };
    auto read = posix::readAnswer(conn, reader, onlyOK, nullptr, deadline);
    headArrived = reader.headComplete();
    response.status = reader.status();
    if (!read) return headArrived ? read.error() : read.error().wrap(std::string(words::kWaiting));
    if (reader.state() == ResponseReader::State::Failed) return velmo::Error(reader.error());
    if (response.status == 200) response.body = reader.takeBody();
    return velmo::ok();
}

}  // namespace

velmo::Result<Response> post(const Request& request) {
    if (auto name = unsafeHeader(request)) {
        return words::failure(words::kCreateFailed, request.url, "invalid header " + *name);
    }

    Response response;
    platform::posix::SigpipeGuard quietPipes;
    Deadline deadline(request.timeoutSeconds);
    bool headArrived = false;
    auto exchanged = exchange(request, response, headArrived, deadline);
    ::ERR_clear_error();
    if (!exchanged) {
        return words::failure(headArrived ? words::kReadFailed : words::kNetworkFailed, request.url,
                              exchanged.error().message());
    }
    return response;
}

}  // namespace http
