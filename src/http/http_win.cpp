// The gateway's HTTPS requests through WinHTTP: the system's TLS and
// certificate store, but never the system's proxy settings. WinHTTP is
// loaded from the system folder at the first request, so commands that send
// nothing never load it, and a winhttp.dll beside the program is never used.
// Requests are checked by the same code as the POSIX client's (check.cpp),
// answers bounded and failures worded as by that client (messages.h),
// except where WinHTTP does not tell what it tells.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "http/messages.h"
#include "http/resend_win.h"
#include "http/response.h"
#include "http/url.h"
#include "platform/dll_win.h"
#include "platform/utf16_win.h"
#include "util/deadline.h"
#include "util/text.h"

namespace http {
namespace {

namespace win = platform::win;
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
    decltype(&::WinHttpQueryOption) QueryOption = nullptr;
    decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
    decltype(&::WinHttpSetStatusCallback) SetStatusCallback = nullptr;
    decltype(&::WinHttpAddRequestHeaders) AddRequestHeaders = nullptr;
    decltype(&::WinHttpSendRequest) SendRequest = nullptr;
    decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
    decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
    decltype(&::WinHttpQueryAuthSchemes) QueryAuthSchemes = nullptr;
    decltype(&::WinHttpSetCredentials) SetCredentials = nullptr;
    decltype(&::WinHttpReadData) ReadData = nullptr;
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
                  win::bindProc(a.module, "WinHttpQueryOption", a.QueryOption) &&
                  win::bindProc(a.module, "WinHttpSetTimeouts", a.SetTimeouts) &&
                  win::bindProc(a.module, "WinHttpSetStatusCallback", a.SetStatusCallback) &&
                  win::bindProc(a.module, "WinHttpAddRequestHeaders", a.AddRequestHeaders) &&
                  win::bindProc(a.module, "WinHttpSendRequest", a.SendRequest) &&
                  win::bindProc(a.module, "WinHttpReceiveResponse", a.ReceiveResponse) &&
                  win::bindProc(a.module, "WinHttpQueryHeaders", a.QueryHeaders) &&
                  win::bindProc(a.module, "WinHttpQueryAuthSchemes", a.QueryAuthSchemes) &&
                  win::bindProc(a.module, "WinHttpSetCredentials", a.SetCredentials) &&
                  win::bindProc(a.module, "WinHttpReadData", a.ReadData);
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

// How far a request got before it failed, from WinHTTP's progress reports.
// Windows 7 and later may leave these reports out (WinHttpSendRequest's
// documentation calls them deprecated), so a failure without them is told in
// the most general words.
enum Progress : LONG {
    kNoProgress = 0,
    kResolving = 1,   // the name lookup started
    kConnecting = 2,  // the name is resolved; a connection is being made
    kConnected = 3,   // the connection stands; TLS and the request follow
    kSent = 4,        // the request is sent; the answer is awaited
};

// One asynchronous request: what its callback reports and every buffer
// WinHTTP may read or write. Microsoft's rules for them:
// - WinHttpReadData: "Make sure that this buffer remains valid until
//   WinHttpReadData has completed."
// - WinHttpSendRequest: the body must not be deleted or altered "until the
//   request handle is closed or the call to WinHttpReceiveResponse has
//   completed"; a request aborted with WinHttpCloseHandle keeps it until the
//   request error reporting ERROR_WINHTTP_OPERATION_CANCELLED.
// - WinHttpCloseHandle may finish closing asynchronously; the last callback
//   is WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING.
// A time-out returns while a step may still run, so the buffers live here,
// on the heap, and are freed only after the handle-closing report, or left
// to the process's end if that report is late.
struct Exchange {
    static constexpr DWORD kReadBytes = 16384;

    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);    // a step finished
    HANDLE closed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // no callback follows
    // Written by WinHTTP's threads in the callback, read by the caller's
    // after the event it waits on (or after a time-out, while a late
    // callback may still write them).
    std::atomic<DWORD> error = ERROR_SUCCESS;
    std::atomic<DWORD> bytes = 0;
    std::atomic<DWORD> secureFlags = 0;  // why the server's certificate was refused
    std::atomic<LONG> progress = kNoProgress;
    std::string body;              // the request body, as WinHTTP sends it
    char readBuffer[kReadBytes];   // where WinHTTP puts the answer's body

    bool ready() const { return done != nullptr && closed != nullptr; }
    ~Exchange() {
        if (done != nullptr) ::CloseHandle(done);
        if (closed != nullptr) ::CloseHandle(closed);
    }
};

// Progress only moves forward, whichever of WinHTTP's threads reports it.
void reached(Exchange* x, LONG step) {
    LONG seen = x->progress.load();
    while (seen < step && !x->progress.compare_exchange_weak(seen, step)) {
    }
}

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* x = reinterpret_cast<Exchange*>(context);
    if (x == nullptr) return;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_RESOLVING_NAME:
        reached(x, kResolving);
        break;
    case WINHTTP_CALLBACK_STATUS_NAME_RESOLVED:
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
        reached(x, kConnecting);
        break;
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
        reached(x, kConnected);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
        reached(x, kSent);
        break;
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
        // after a short wait the exchange, with its buffers, is left to the
        // process's end.
        if (::WaitForSingleObject(x_->closed, 250) == WAIT_OBJECT_0) delete x_;
    }
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
    Exchange* x_;
};

// The way a request goes, as a failure's words tell it: the server, and the
// proxy as the first hop when there is one.
struct Route {
    const URL& server;
    const URL* proxy;  // the first hop when set

    explicit Route(const Request& request)
        : server(request.url), proxy(request.proxy ? &request.proxy->url : nullptr) {}
    // A failure to reach the first hop names the proxy when there is one,
    // never its user-info part.
    std::string firstHop(const std::string& what) const { return proxy != nullptr ? words::throughProxy(what) : what; }
    const URL& hop() const { return proxy != nullptr ? *proxy : server; }
};

// Why the server's certificate was refused, in the words of the POSIX
// client's certificate check where WinHTTP tells the same reason.
std::string certificateReason(DWORD flags, const URL& url) {
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) != 0) return "unable to get local issuer certificate";
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) != 0) {
        return url.hostIsIP ? "IP address mismatch" : "hostname mismatch";
    }
    // One flag stands for both ends of the validity period.
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) != 0) {
        return "certificate has expired or is not yet valid";
    }
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) != 0) return "certificate revoked";
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) != 0) return "unsupported certificate purpose";
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) != 0) return "unable to check revocation";
    return "invalid certificate";
}

// The secure-failure report's flag for a certificate error WinHTTP returns
// directly, or 0.
DWORD certificateFlag(DWORD code) {
    switch (code) {
    case ERROR_WINHTTP_SECURE_INVALID_CA: return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
    default: return 0;
    }
}

// Why no answer arrived. `receiving` is true once the send step completed
// and the answer's head was awaited; WinHTTP may also complete the send step
// only with the answer, which the progress report tells.
std::string sendFailure(DWORD code, const Route& route, const velmo::Deadline& deadline, LONG progress,
                        DWORD secureFlags, bool receiving) {
    const std::string hop = hostPort(route.hop());
    const std::string tls = words::tlsHandshake(route.server.host);
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        if (receiving || progress == kSent) return std::string(words::kWaiting) + ": " + deadline.reason();
        if (progress == kResolving) return route.firstHop(words::lookup(route.hop().host) + deadline.reason());
        if (progress == kConnecting) return route.firstHop(words::connectTo(hop) + deadline.reason());
        if (progress == kConnected && route.server.scheme == "https") return tls + deadline.reason();
        return words::sending(deadline.reason());
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return route.firstHop(words::lookup(route.hop().host) + words::kNotResolved);
    case ERROR_WINHTTP_CANNOT_CONNECT:
        // "Returned if connection to the server failed" (WinHttpSendRequest):
        // WinHTTP reports a refused connection and an unreachable host alike.
        return route.firstHop(words::connectTo(hop) + "connect failed");
    case ERROR_WINHTTP_CONNECTION_ERROR:
        if (receiving || progress == kSent) return std::string(kNoAnswerReason);
        return words::sending(words::kConnectionReset);
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
        // WinHTTP's default limit for the head is the POSIX client's.
        return headTooLongReason();
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return "the answer's head is malformed";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: {
        // An asynchronous request reports a refused certificate as a secure
        // failure; the reason came before it, in a secure-failure report.
        DWORD flags = secureFlags != 0 ? secureFlags : certificateFlag(code);
        if (flags == 0) return tls + words::kHandshakeFailed;
        return tls + std::string(words::kCertificateRefused) + certificateReason(flags, route.server);
    }
    default:
        return winhttpText(code);
    }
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

// Whether the answer came in chunks, which WinHTTP takes apart itself.
bool isChunked(HINTERNET req) {
    wchar_t buf[64];
    DWORD size = sizeof buf;
    if (!winhttp().QueryHeaders(req, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX, buf, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    std::string coding = velmo::text::toLowerASCII(narrow(std::wstring(buf, size / sizeof(wchar_t))));
    return coding.find("chunked") != std::string::npos;
}

// Whether the answer came through TLS: a key length is known only for an
// encrypted connection. Through a proxy, an HTTPS request whose answer did
// not come through TLS got the proxy's refusal of the tunnel. Where WinHTTP
// cannot say, the answer counts as the server's.
bool cameThroughTLS(HINTERNET req) {
    DWORD bits = 0;
    DWORD size = sizeof bits;
    if (!winhttp().QueryOption(req, WINHTTP_OPTION_SECURITY_KEY_BITNESS, &bits, &size)) return true;
    return bits != 0;
}

// Starts one asynchronous step and waits for its completion or the
// deadline. A step still running at the deadline is cancelled when the
// request handle is closed on the way out.
class Stepper {
public:
    Stepper(Exchange& x, const velmo::Deadline& deadline) : x_(x), deadline_(deadline) {}

    template <typename Start>
    DWORD operator()(Start start) const {
        ::ResetEvent(x_.done);
        if (!start()) return ::GetLastError();
        if (::WaitForSingleObject(x_.done, static_cast<DWORD>(deadline_.leftMs())) != WAIT_OBJECT_0) {
            return ERROR_WINHTTP_TIMEOUT;
        }
        // A step may also finish within the call, however long that took.
        if (deadline_.passed()) return ERROR_WINHTTP_TIMEOUT;
        return x_.error.load();
    }

private:
    Exchange& x_;
    const velmo::Deadline& deadline_;
};

// Reads and drops what is left of an answer, up to 64 KiB; false when it
// fails or there is more.
bool drain(const Stepper& step, HINTERNET req, Exchange& x) {
    for (size_t total = 0; total <= 64 * 1024;) {
        DWORD e = step([&] { return winhttp().ReadData(req, x.readBuffer, Exchange::kReadBytes, nullptr); });
        if (e != ERROR_SUCCESS) return false;
        DWORD n = x.bytes.load();
        if (n == 0) return true;
        total += n;
    }
    return false;
}

// The session: the given proxy or none (never the system's settings), TLS
// 1.2 or 1.3, and IPv6 fast fallback where WinHTTP has it; nullptr on
// failure, with the error in GetLastError.
HINTERNET openSession(const std::optional<Proxy>& proxy) {
    const WinHttp& api = winhttp();
    // WinHTTP's proxy list form, host:port with an IPv6 address in brackets.
    const std::wstring proxyServer = proxy ? widen(hostPort(proxy->url)) : std::wstring();
    HINTERNET session = proxy ? api.Open(L"velmo-cli", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyServer.c_str(),
                                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                              : api.Open(L"velmo-cli", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session == nullptr) return nullptr;
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!api.SetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        api.SetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    // With several addresses for the name, do not wait out a first one that
    // never answers (a broken IPv6 route): WINHTTP_OPTION_IPV6_FAST_FALLBACK
    // ("Option flags"). With IPv6 and IPv4 addresses resolved, WinHTTP then
    // gives the first IPv6 address 300 ms, tries the first IPv4 address, the
    // first IPv6 address again, and then the rest in turn, each with the
    // usual time-out. The page names no Windows version; a WinHTTP that does
    // not know the option refuses it (ERROR_WINHTTP_INVALID_OPTION,
    // "WinHttpSetOption") and connects as before, one address at a time, so
    // the answer is not checked.
    BOOL fastFallback = TRUE;
    (void)api.SetOption(session, WINHTTP_OPTION_IPV6_FAST_FALLBACK, &fastFallback, sizeof fastFallback);
    return session;
}

// The exchange of a request, holding its body for WinHTTP.
velmo::Result<Exchange*> newExchange(const std::string& body) {
    auto* exchange = new (std::nothrow) Exchange;
    if (exchange == nullptr) return velmo::Error("out of memory");
    if (!exchange->ready()) {
        DWORD e = ::GetLastError();
        delete exchange;
        return velmo::Error(win::errorText(e));
    }
    exchange->body = body;
    return exchange;
}

// Sets the open request up before it is sent: the exchange as the context
// of its callback, no cookies and no redirects, the deadline as every
// step's limit, and the headers. The WinHTTP error when a step fails, or
// ERROR_SUCCESS.
DWORD setUpRequest(HINTERNET req, Exchange* exchange, const Request& request, const velmo::Deadline& deadline) {
    const WinHttp& api = winhttp();
    // The context is set before anything can call back, so even a request
    // that is never sent reports its handle closing.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(exchange);
    if (!api.SetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        api.SetStatusCallback(req, onStatus,
                              WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                  WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_RESOLVE_NAME |
                                  WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                              0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        return ::GetLastError();
    }
    // A redirect would carry the signed body, secret included, to wherever
    // the Location header points; a 3xx is the answer, as on other systems.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    if (!api.SetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) return ::GetLastError();
    // Each step's own limit is the whole limit; the deadline is what ends
    // the exchange.
    int ms = deadline.leftMs();
    api.SetTimeouts(req, ms, ms, ms, ms);

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
    if (!headers.empty() &&
        !api.AddRequestHeaders(req, headers.c_str(), static_cast<DWORD>(headers.size()),
                               WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

// Answers the proxy's challenge with the proxy URL's credentials; false
// when the challenge's answer stands.
bool answerProxyChallenge(const Stepper& step, HINTERNET req, Exchange& x, const Proxy& proxy) {
    const WinHttp& api = winhttp();
    // "The application must read all data returned from the previous
    // call" before sending on the same handle again (WinHttpSendRequest):
    // the challenge's body, a page at most.
    if (!drain(step, req, x)) return false;
    DWORD supported = 0, first = 0, authTarget = 0;
    if (!api.QueryAuthSchemes(req, &supported, &first, &authTarget)) return false;
    DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_BASIC) != 0 ? WINHTTP_AUTH_SCHEME_BASIC : first;
    return api.SetCredentials(req, WINHTTP_AUTH_TARGET_PROXY, scheme, widen(proxy.user).c_str(),
                              widen(proxy.password).c_str(), nullptr) != FALSE;
}

// Sends the request until an answer's head is in: again where WinHTTP asks
// for it, and once more with credentials when the proxy asks for them. The
// answer's status, or why no answer arrived.
velmo::Result<DWORD> sendUntilAnswered(const Stepper& step, HINTERNET req, Exchange& x, const Request& request,
                                       const velmo::Deadline& deadline) {
    const WinHttp& api = winhttp();
    const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&x);
    DWORD status = 0;
    bool triedProxyAuth = false;
    SendAttempts attempts;
    for (;;) {
        LPVOID body = x.body.empty() ? WINHTTP_NO_REQUEST_DATA : x.body.data();
        DWORD length = static_cast<DWORD>(x.body.size());
        x.secureFlags = 0;
        DWORD e = step([&] {
            return api.SendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, length, length, context);
        });
        bool receiving = e == ERROR_SUCCESS;
        if (receiving) e = step([&] { return api.ReceiveResponse(req, nullptr); });
        SendRetry retry = nextSend(e, attempts);
        if (retry == SendRetry::WithoutCertificate &&
            api.SetOption(req, WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0)) {
            continue;
        }
        if (retry == SendRetry::Again) continue;
        if (e != ERROR_SUCCESS) {
            return velmo::Error(
                sendFailure(e, Route(request), deadline, x.progress.load(), x.secureFlags.load(), receiving));
        }
        DWORD size = sizeof status;
        if (!api.QueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                              &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return velmo::Error(winhttpText(::GetLastError()));
        }
        // The credentials of the proxy URL answer the proxy's challenge once.
        const std::optional<Proxy>& proxy = request.proxy;
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || !proxy || !proxy->url.hasUserinfo || triedProxyAuth) break;
        triedProxyAuth = true;
        if (!answerProxyChallenge(step, req, x, *proxy)) break;
    }
    return status;
}

// Reads the body of a 200 answer, held to the same bound as on every
// platform and checked against its framing: WinHTTP reports the end of the
// data when the connection closes, even short of the announced length.
velmo::Result<std::string> readBody(const Stepper& step, HINTERNET req, Exchange& x,
                                    const velmo::Deadline& deadline) {
    constexpr size_t kMaxBody = ResponseReader::kDefaultMaxBody;
    // A chunked answer's Content-Length, if any, means nothing.
    const bool chunked = isChunked(req);
    const long long announced = chunked ? -1 : contentLength(req);
    if (announced > static_cast<long long>(kMaxBody)) return velmo::Error(bodyTooLargeReason(kMaxBody));
    std::string body;
    if (announced > 0) body.reserve(static_cast<size_t>(announced));
    for (;;) {
        DWORD e = step([&] { return winhttp().ReadData(req, x.readBuffer, Exchange::kReadBytes, nullptr); });
        if (e == ERROR_WINHTTP_TIMEOUT) return velmo::Error(deadline.reason());
        if (e == ERROR_WINHTTP_CONNECTION_ERROR) {
            if (chunked) return velmo::Error(std::string(kChunksCutShortReason));
            if (announced >= 0) return velmo::Error(bodyCutShortReason(body.size(), announced));
            return velmo::Error(words::kConnectionReset);
        }
        if (e != ERROR_SUCCESS) return velmo::Error(winhttpText(e));
        DWORD n = x.bytes.load();
        if (n == 0) break;
        if (n > kMaxBody - body.size()) return velmo::Error(bodyTooLargeReason(kMaxBody));
        body.append(x.readBuffer, n);
    }
    if (announced >= 0 && static_cast<unsigned long long>(announced) != body.size()) {
        return velmo::Error(bodyCutShortReason(body.size(), announced));
    }
    return body;
}

}  // namespace

SendRetry nextSend(DWORD error, SendAttempts& attempts) {
    // A server, or a TLS-inspecting proxy, may ask for a client certificate
    // it does not need. WinHttpSendRequest's documentation: on
    // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, set
    // WINHTTP_OPTION_CLIENT_CERT_CONTEXT to WINHTTP_NO_CLIENT_CERT_CONTEXT and
    // send again. Once: a server that insists gets the error.
    if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED && !attempts.withoutCertificate) {
        attempts.withoutCertificate = true;
        return SendRetry::WithoutCertificate;
    }
    // "The application must call WinHttpSendRequest again due to a redirect
    // or authentication challenge." Redirects are off and one challenge is
    // answered, so a few times suffice; the deadline bounds them anyway.
    if (error == ERROR_WINHTTP_RESEND_REQUEST && attempts.resends < SendAttempts::kMaxResends) {
        ++attempts.resends;
        return SendRetry::Again;
    }
    return SendRetry::No;
}

velmo::Result<Response> post(const Request& request) {
    const URL& url = request.url;
    auto failure = [&](std::string_view stage, const std::string& why) { return words::failure(stage, url, why); };
    if (auto name = unsafeHeader(request)) return failure(words::kCreateFailed, "invalid header " + *name);

    // Set-up: WinHTTP, the session, the connection and the request.
    const WinHttp& api = winhttp();
    if (api.module == nullptr) {
        return failure(words::kCreateFailed, "load winhttp.dll: " + win::errorText(api.loadError));
    }
    const velmo::Deadline deadline(request.timeoutSeconds);
    Internet session(openSession(request.proxy));
    if (session.h == nullptr) return failure(words::kCreateFailed, winhttpText(::GetLastError()));
    // An IPv6 address keeps its brackets, as in the Host header.
    const std::wstring host = widen(url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host);
    Internet connection(api.Connect(session.h, host.c_str(), static_cast<INTERNET_PORT>(url.port), 0));
    if (connection.h == nullptr) return failure(words::kCreateFailed, winhttpText(::GetLastError()));
    auto exchange = newExchange(request.body);
    if (!exchange) return failure(words::kCreateFailed, exchange.error().message());
    const std::wstring target = widen(url.target);
    AsyncRequest req(api.OpenRequest(connection.h, L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0),
                     *exchange);
    if (req.get() == nullptr) return failure(words::kCreateFailed, winhttpText(::GetLastError()));
    if (DWORD e = setUpRequest(req.get(), *exchange, request, deadline); e != ERROR_SUCCESS) {
        return failure(words::kCreateFailed, winhttpText(e));
    }

    // Send, until the answer's head is in.
    const Stepper step(**exchange, deadline);
    auto status = sendUntilAnswered(step, req.get(), **exchange, request, deadline);
    if (!status) return failure(words::kNetworkFailed, status.error().message());
    // WinHTTP hands over the proxy's answer to a tunnel it refused as the
    // request's answer; only the server's answers count as such.
    if (request.proxy &&
        (*status == HTTP_STATUS_PROXY_AUTH_REQ || (url.scheme == "https" && !cameThroughTLS(req.get())))) {
        return failure(words::kNetworkFailed, words::tunnelRefused(static_cast<int>(*status)));
    }

    // The body, of a 200 answer only.
    Response response;
    response.status = static_cast<int>(*status);
    if (response.status != 200) return response;
    auto body = readBody(step, req.get(), **exchange, deadline);
    if (!body) return failure(words::kReadFailed, body.error().message());
    response.body = std::move(*body);
    return response;
}

}  // namespace http
