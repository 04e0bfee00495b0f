// The gateway's HTTPS requests through WinHTTP: the system's TLS and
// certificate store, but never the system's proxy settings.
#include <windows.h>
#include <winhttp.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http.h"
#include "platform/utf16_win.h"

namespace platform {
namespace {

using win::narrow;
using win::widen;

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

struct Internet {
    HINTERNET h = nullptr;
    explicit Internet(HINTERNET v) : h(v) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (h != nullptr) ::WinHttpCloseHandle(h);
    }
};

// The URL as messages show it: the query carries the signature and the
// request's parameters, so it never appears.
std::string withoutQuery(const std::string& url) {
    size_t cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathAndQuery;
};

bool crack(const std::string& url, Target& t) {
    std::wstring w = widen(url);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = static_cast<DWORD>(-1);
    uc.dwHostNameLength = static_cast<DWORD>(-1);
    uc.dwUrlPathLength = static_cast<DWORD>(-1);
    uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &uc)) return false;
    if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (uc.dwHostNameLength == 0) return false;
    t.secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
    t.host.assign(uc.lpszHostName, uc.dwHostNameLength);
    t.port = uc.nPort;
    t.pathAndQuery.assign(uc.lpszUrlPath, uc.dwUrlPathLength);
    // A fragment is never sent.
    std::wstring extra(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    size_t hash = extra.find(L'#');
    if (hash != std::wstring::npos) extra.resize(hash);
    t.pathAndQuery += extra;
    if (t.pathAndQuery.empty()) t.pathAndQuery = L"/";
    return true;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Proxy {
    std::wstring server;  // host:port in WinHTTP's proxy list form
    std::wstring user, password;
    bool hasCredentials = false;
};

// An http:// proxy URL, optionally with user:password@; WinHTTP reaches an
// HTTPS server through it with CONNECT.
std::optional<std::string> parseProxy(const std::string& text, Proxy& p) {
    std::string rest = text;
    std::string scheme = "http";
    size_t sep = rest.find("://");
    if (sep != std::string::npos) {
        scheme = rest.substr(0, sep);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        rest = rest.substr(sep + 3);
    }
    if (scheme != "http") return "proxyconnect tcp: proxy scheme \"" + scheme + "\" is not supported";
    size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        size_t colon = userinfo.find(':');
        p.user = widen(percentDecode(userinfo.substr(0, colon)));
        if (colon != std::string::npos) p.password = widen(percentDecode(userinfo.substr(colon + 1)));
        p.hasCredentials = true;
    }
    if (authority.empty()) return "proxyconnect tcp: proxy URL has no host";
    bool hasPort = false;
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        hasPort = colon + 1 < authority.size();
        if (!hasPort) authority.pop_back();
    }
    if (!hasPort) authority += ":80";
    p.server = widen(authority);
    return std::nullopt;
}

std::string winhttpText(DWORD code) {
    HMODULE mod = ::GetModuleHandleW(L"winhttp.dll");
    wchar_t* buf = nullptr;
    DWORD n = 0;
    if (mod != nullptr) {
        n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             mod, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    }
    std::string text;
    if (n != 0 && buf != nullptr) text = narrow(buf, n);
    if (buf != nullptr) ::LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) return win::errorText(code);
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// The reason for a failed exchange, in the words the program uses on every
// platform where they exist.
std::string reason(DWORD code, const Target& t, bool reading) {
    std::string hostPort = narrow(t.host) + ":" + std::to_string(t.port);
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        return reading ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                       : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "dial tcp: lookup " + narrow(t.host) + ": no such host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return "dial tcp " + hostPort + ": connection refused";
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return reading ? "unexpected EOF" : "connection reset by peer";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return "malformed HTTP response";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
        return "tls: failed to verify certificate: x509: certificate signed by unknown authority";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        return "tls: failed to verify certificate: x509: certificate is not valid for " + narrow(t.host);
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        return "tls: failed to verify certificate: x509: certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        return "tls: failed to verify certificate: x509: certificate revoked";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return "tls: handshake failure";
    case ERROR_WINHTTP_REDIRECT_FAILED:
        return "stopped after too many redirects";
    default:
        return winhttpText(code);
    }
}

using Outcome = std::pair<HttpResponse, std::optional<HttpError>>;

}  // namespace

std::pair<HttpResponse, std::optional<HttpError>> httpPost(const HttpRequest& request) {
    const std::string shown = "Post \"" + withoutQuery(request.url) + "\": ";
    auto failure = [&](HttpFailure kind, const std::string& why) {
        return Outcome{HttpResponse{}, HttpError{kind, shown + why}};
    };

    Target target;
    if (!crack(request.url, target)) return failure(HttpFailure::Create, "invalid URL");

    Proxy proxy;
    if (!request.proxy.empty()) {
        if (auto err = parseProxy(request.proxy, proxy)) return failure(HttpFailure::Network, *err);
    }

    ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(request.timeoutSeconds) * 1000u;
    auto remaining = [&]() -> int {
        ULONGLONG now = ::GetTickCount64();
        return now >= deadline ? 1 : static_cast<int>(deadline - now);
    };
    auto pastDeadline = [&] { return ::GetTickCount64() >= deadline; };

    Internet session(request.proxy.empty()
                         ? ::WinHttpOpen(L"velmo-cli", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0)
                         : ::WinHttpOpen(L"velmo-cli", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.server.c_str(),
                                         WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.h == nullptr) return failure(HttpFailure::Create, winhttpText(::GetLastError()));
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!::WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        ::WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }

    Internet connection(::WinHttpConnect(session.h, target.host.c_str(), target.port, 0));
    if (connection.h == nullptr) return failure(HttpFailure::Create, winhttpText(::GetLastError()));
    Internet req(::WinHttpOpenRequest(connection.h, L"POST", target.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (req.h == nullptr) return failure(HttpFailure::Create, winhttpText(::GetLastError()));

    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
    if (!headers.empty() &&
        !::WinHttpAddRequestHeaders(req.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return failure(HttpFailure::Create, winhttpText(::GetLastError()));
    }

    // The whole exchange has one time limit. Each step gets what is left of
    // it, and a watchdog closes the request at the deadline, which ends any
    // call still blocked on it.
    struct Watchdog {
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
        bool fired = false;
        std::thread t;
        Internet& req;
        explicit Watchdog(Internet& r) : req(r) {}
        void start(ULONGLONG ms) {
            t = std::thread([this, ms] {
                std::unique_lock<std::mutex> lock(m);
                if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished; })) {
                    fired = true;
                    ::WinHttpCloseHandle(req.h);
                }
            });
        }
        ~Watchdog() {
            {
                std::lock_guard<std::mutex> lock(m);
                finished = true;
            }
            cv.notify_all();
            if (t.joinable()) t.join();
            if (fired) req.h = nullptr;
        }
    } watchdog(req);
    watchdog.start(static_cast<ULONGLONG>(remaining()));
    auto timedOut = [&] {
        std::lock_guard<std::mutex> lock(watchdog.m);
        return watchdog.fired || pastDeadline();
    };

    auto limitSteps = [&] {
        int ms = remaining();
        ::WinHttpSetTimeouts(req.h, ms, ms, ms, ms);
        // Waiting for the answer's headers has a limit of its own.
        DWORD wait = static_cast<DWORD>(ms);
        ::WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    };

    DWORD status = 0;
    bool triedProxyAuth = false;
    for (;;) {
        limitSteps();
        LPVOID body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
        DWORD length = static_cast<DWORD>(request.body.size());
        if (!::WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, length, length, 0) ||
            !::WinHttpReceiveResponse(req.h, nullptr)) {
            DWORD e = ::GetLastError();
            if (timedOut()) e = ERROR_WINHTTP_TIMEOUT;
            return failure(HttpFailure::Network, reason(e, target, false));
        }
        // Headers that come after the deadline came too late.
        if (timedOut()) return failure(HttpFailure::Network, reason(ERROR_WINHTTP_TIMEOUT, target, false));
        DWORD size = sizeof status;
        if (!::WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return failure(HttpFailure::Network, reason(::GetLastError(), target, false));
        }
        // The credentials of the proxy URL answer the proxy's challenge once.
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || !proxy.hasCredentials || triedProxyAuth) break;
        triedProxyAuth = true;
        DWORD supported = 0, first = 0, authTarget = 0;
        if (!::WinHttpQueryAuthSchemes(req.h, &supported, &first, &authTarget)) break;
        DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_BASIC) != 0 ? WINHTTP_AUTH_SCHEME_BASIC : first;
        if (!::WinHttpSetCredentials(req.h, WINHTTP_AUTH_TARGET_PROXY, scheme, proxy.user.c_str(),
                                     proxy.password.c_str(), nullptr)) {
            break;
        }
    }

    HttpResponse response;
    response.status = static_cast<int>(status);
    if (status != 200) return Outcome{response, std::nullopt};

    char buf[16384];
    for (;;) {
        limitSteps();
        DWORD n = 0;
        if (!::WinHttpReadData(req.h, buf, sizeof buf, &n)) {
            DWORD e = ::GetLastError();
            if (timedOut()) e = ERROR_WINHTTP_TIMEOUT;
            return Outcome{response, HttpError{HttpFailure::Read, reason(e, target, true)}};
        }
        if (n == 0) break;
        response.body.append(buf, n);
        if (timedOut()) {
            return Outcome{response, HttpError{HttpFailure::Read, reason(ERROR_WINHTTP_TIMEOUT, target, true)}};
        }
    }
    return Outcome{response, std::nullopt};
}

}  // namespace platform
