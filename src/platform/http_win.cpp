// The gateway's HTTPS requests through WinHTTP: the system's TLS and
// certificate store, but never the system's proxy settings. WinHTTP is
// loaded from the system folder at the first request, so commands that send
// nothing never load it, and a winhttp.dll beside the program is never used.
#include <windows.h>
#include <winhttp.h>

#include <cctype>
#include <string>
#include <string_view>

#include "net/url.h"
#include "platform/dll_win.h"
#include "platform/http.h"
#include "platform/utf16_win.h"

namespace platform {
namespace {

using win::narrow;
using win::widen;

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

// The WinHTTP functions this client calls, found once.
struct WinHttp {
    HMODULE module = nullptr;
    decltype(&::WinHttpOpen) Open = nullptr;
    decltype(&::WinHttpConnect) Connect = nullptr;
    decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
    decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
    decltype(&::WinHttpSetOption) SetOption = nullptr;
    decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
    decltype(&::WinHttpSetStatusCallback) SetStatusCallback = nullptr;
    decltype(&::WinHttpAddRequestHeaders) AddRequestHeaders = nullptr;
    decltype(&::WinHttpSendRequest) SendRequest = nullptr;
    decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
    decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
    decltype(&::WinHttpQueryAuthSchemes) QueryAuthSchemes = nullptr;
    decltype(&::WinHttpSetCredentials) SetCredentials = nullptr;
    decltype(&::WinHttpReadData) ReadData = nullptr;
    decltype(&::WinHttpCrackUrl) CrackUrl = nullptr;
    DWORD loadError = ERROR_SUCCESS;
};

const WinHttp& winhttp() {
    static const WinHttp api = [] {
        WinHttp a;
        a.module = win::loadSystemLibrary(L"winhttp.dll");
        if (a.module == nullptr) {
            a.loadError = ::GetLastError();
            return a;
        }
        bool ok = win::bindProc(a.module, "WinHttpOpen", a.Open) && win::bindProc(a.module, "WinHttpConnect", a.Connect) &&
                  win::bindProc(a.module, "WinHttpOpenRequest", a.OpenRequest) &&
                  win::bindProc(a.module, "WinHttpCloseHandle", a.CloseHandle) &&
                  win::bindProc(a.module, "WinHttpSetOption", a.SetOption) &&
                  win::bindProc(a.module, "WinHttpSetTimeouts", a.SetTimeouts) &&
                  win::bindProc(a.module, "WinHttpSetStatusCallback", a.SetStatusCallback) &&
                  win::bindProc(a.module, "WinHttpAddRequestHeaders", a.AddRequestHeaders) &&
                  win::bindProc(a.module, "WinHttpSendRequest", a.SendRequest) &&
                  win::bindProc(a.module, "WinHttpReceiveResponse", a.ReceiveResponse) &&
                  win::bindProc(a.module, "WinHttpQueryHeaders", a.QueryHeaders) &&
                  win::bindProc(a.module, "WinHttpQueryAuthSchemes", a.QueryAuthSchemes) &&
                  win::bindProc(a.module, "WinHttpSetCredentials", a.SetCredentials) &&
                  win::bindProc(a.module, "WinHttpReadData", a.ReadData) && win::bindProc(a.module, "WinHttpCrackUrl", a.CrackUrl);
        if (!ok) {
            a.loadError = ::GetLastError();
            a.module = nullptr;
        }
        return a;
    }();
    return api;
}

struct Internet {
    HINTERNET h = nullptr;
    explicit Internet(HINTERNET v) : h(v) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (h != nullptr) winhttp().CloseHandle(h);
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
    if (!winhttp().CrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &uc)) return false;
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
        std::string user, password;
        if (!net::percentDecode(std::string_view(userinfo).substr(0, colon), user) ||
            (colon != std::string::npos && !net::percentDecode(std::string_view(userinfo).substr(colon + 1), password))) {
            return "proxyconnect tcp: the proxy URL's user-info part is malformed";
        }
        p.user = widen(user);
        p.password = widen(password);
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
    HMODULE mod = winhttp().module;
    wchar_t* buf = nullptr;
    DWORD n = 0;
    if (mod != nullptr) {
        n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             mod, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    }
    std::string text = win::takeMessageText(buf, n);
    return text.empty() ? win::errorText(code) : text;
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

// One asynchronous request and what its callback reports. WinHTTP may call
// back on its own threads until it reports the handle closing, so this
// lives on the heap and is freed only after that report.
struct Exchange {
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);    // a step finished
    HANDLE closed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // no callback follows
    volatile DWORD error = ERROR_SUCCESS;
    volatile DWORD bytes = 0;
    volatile DWORD secureFlags = 0;  // why the server's certificate was refused

    bool ready() const { return done != nullptr && closed != nullptr; }
    ~Exchange() {
        if (done != nullptr) ::CloseHandle(done);
        if (closed != nullptr) ::CloseHandle(closed);
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* x = reinterpret_cast<Exchange*>(context);
    if (x == nullptr) return;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        x->error = ERROR_SUCCESS;
        ::SetEvent(x->done);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        x->error = ERROR_SUCCESS;
        x->bytes = length;
        ::SetEvent(x->done);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
        x->error = result != nullptr && result->dwError != ERROR_SUCCESS ? result->dwError
                                                                         : ERROR_WINHTTP_INTERNAL_ERROR;
        ::SetEvent(x->done);
        break;
    }
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        if (info != nullptr && length >= sizeof(DWORD)) x->secureFlags = *static_cast<DWORD*>(info);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        ::SetEvent(x->closed);
        break;
    default:
        break;
    }
}

// The request handle with its callback. Closing it is how a request that is
// still running is cancelled; the exchange is freed once WinHTTP says the
// handle is gone, or left to the process's end if it does not say so soon.
class AsyncRequest {
public:
    AsyncRequest(HINTERNET h, Exchange* x) : h_(h), x_(x) {}
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;
    ~AsyncRequest() {
        if (h_ == nullptr) {
            delete x_;
            return;
        }
        winhttp().CloseHandle(h_);
        // A step that is cancelled reports the handle closing at once; a
        // WinHTTP that finishes the step first would hold up the answer, so
        // after a short wait the exchange is left to the process's end.
        if (::WaitForSingleObject(x_->closed, 250) == WAIT_OBJECT_0) delete x_;
    }
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
    Exchange* x_;
};

DWORD secureFailure(DWORD flags) {
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) != 0) return ERROR_WINHTTP_SECURE_INVALID_CA;
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) != 0) return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) != 0) return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) != 0) return ERROR_WINHTTP_SECURE_CERT_REVOKED;
    return ERROR_WINHTTP_SECURE_FAILURE;
}

// The number in the answer's Content-Length header, or -1 without one.
long long contentLength(HINTERNET req) {
    wchar_t buf[32];
    DWORD size = sizeof buf;
    if (!winhttp().QueryHeaders(req, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, buf, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
        return -1;
    }
    std::wstring text(buf, size / sizeof(wchar_t));
    if (text.empty() || text.size() > 18 || text.find_first_not_of(L"0123456789") != std::wstring::npos) return -1;
    return std::stoll(text);
}

}  // namespace

velmo::Result<HttpResponse> httpPost(const HttpRequest& request) {
    const std::string shown = "Post \"" + withoutQuery(request.url) + "\": ";
    // A failure's message names the stage that failed; up to the answer's
    // head it names the request too.
    const char* const createFailed = "failed to create request: ";
    const char* const networkFailed = "network error: ";
    const char* const readFailed = "failed to read response: ";
    auto failure = [&](const char* stage, const std::string& why) { return velmo::Error(stage + shown + why); };

    const WinHttp& api = winhttp();
    if (api.module == nullptr) return failure(createFailed, "load winhttp.dll: " + win::errorText(api.loadError));

    Target target;
    if (!crack(request.url, target)) return failure(createFailed, "invalid URL");

    Proxy proxy;
    if (!request.proxy.empty()) {
        if (auto err = parseProxy(request.proxy, proxy)) return failure(networkFailed, *err);
    }

    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(request.timeoutSeconds) * 1000u;
    auto remaining = [&]() -> DWORD {
        ULONGLONG now = ::GetTickCount64();
        return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    };

    Internet session(request.proxy.empty()
                         ? api.Open(L"velmo-cli", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                         : api.Open(L"velmo-cli", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.server.c_str(),
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (session.h == nullptr) return failure(createFailed, winhttpText(::GetLastError()));
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!api.SetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        api.SetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }

    Internet connection(api.Connect(session.h, target.host.c_str(), target.port, 0));
    if (connection.h == nullptr) return failure(createFailed, winhttpText(::GetLastError()));

    auto* exchange = new Exchange;
    if (!exchange->ready()) {
        delete exchange;
        return failure(createFailed, win::errorText(::GetLastError()));
    }
    AsyncRequest req(api.OpenRequest(connection.h, L"POST", target.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0),
                     exchange);
    if (req.get() == nullptr) return failure(createFailed, winhttpText(::GetLastError()));
    // The context is set before anything can call back, so even a request
    // that is never sent reports its handle closing.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(exchange);
    if (!api.SetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        api.SetStatusCallback(req.get(), onStatus,
                              WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                  WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                              0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        return failure(createFailed, winhttpText(::GetLastError()));
    }

    // A redirect would carry the signed body, secret included, to wherever
    // the Location header points; a 3xx is the answer, as on other systems.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    if (!api.SetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
        return failure(createFailed, winhttpText(::GetLastError()));
    }
    // Each step's own limit is the whole limit; the deadline below is what
    // ends the exchange.
    int ms = static_cast<int>(remaining());
    api.SetTimeouts(req.get(), ms, ms, ms, ms);

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
    if (!headers.empty() &&
        !api.AddRequestHeaders(req.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                               WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return failure(createFailed, winhttpText(::GetLastError()));
    }

    // Starts one step and waits for its completion or the deadline. A step
    // still running at the deadline is cancelled when the request handle is
    // closed on the way out.
    auto step = [&](auto start) -> DWORD {
        ::ResetEvent(exchange->done);
        if (!start()) return ::GetLastError();
        if (::WaitForSingleObject(exchange->done, remaining()) != WAIT_OBJECT_0) return ERROR_WINHTTP_TIMEOUT;
        // A step may also finish within the call, however long that took.
        if (remaining() == 0) return ERROR_WINHTTP_TIMEOUT;
        DWORD e = exchange->error;
        // An asynchronous request reports a refused certificate only as a
        // secure failure; the reason came before it.
        if (e == ERROR_WINHTTP_SECURE_FAILURE) e = secureFailure(exchange->secureFlags);
        return e;
    };

    DWORD status = 0;
    bool triedProxyAuth = false;
    for (;;) {
        LPVOID body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
        DWORD length = static_cast<DWORD>(request.body.size());
        DWORD e = step([&] {
            return api.SendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, length, length, context);
        });
        if (e == ERROR_SUCCESS) e = step([&] { return api.ReceiveResponse(req.get(), nullptr); });
        if (e != ERROR_SUCCESS) return failure(networkFailed, reason(e, target, false));
        DWORD size = sizeof status;
        if (!api.QueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return failure(networkFailed, reason(::GetLastError(), target, false));
        }
        // The credentials of the proxy URL answer the proxy's challenge once.
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || !proxy.hasCredentials || triedProxyAuth) break;
        triedProxyAuth = true;
        DWORD supported = 0, first = 0, authTarget = 0;
        if (!api.QueryAuthSchemes(req.get(), &supported, &first, &authTarget)) break;
        DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_BASIC) != 0 ? WINHTTP_AUTH_SCHEME_BASIC : first;
        if (!api.SetCredentials(req.get(), WINHTTP_AUTH_TARGET_PROXY, scheme, proxy.user.c_str(),
                                proxy.password.c_str(), nullptr)) {
            break;
        }
    }

    HttpResponse response;
    response.status = static_cast<int>(status);
    if (status != 200) return response;

    // WinHTTP reports the end of the data when the connection closes, even
    // short of the announced length; that is a cut-off answer, not a body.
    const long long announced = contentLength(req.get());
    char buf[16384];
    for (;;) {
        DWORD e = step([&] { return api.ReadData(req.get(), buf, sizeof buf, nullptr); });
        if (e != ERROR_SUCCESS) return velmo::Error(readFailed + reason(e, target, true));
        DWORD n = exchange->bytes;
        if (n == 0) break;
        response.body.append(buf, n);
    }
    if (announced >= 0 && static_cast<unsigned long long>(announced) != response.body.size()) {
        return velmo::Error(std::string(readFailed) + "unexpected EOF");
    }
    return response;
}

}  // namespace platform
