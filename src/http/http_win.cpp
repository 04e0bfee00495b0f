// The gateway's HTTPS requests through WinHTTP: the system's TLS and
// certificate store, but never the system's proxy settings. WinHTTP is
// loaded from the system folder at the first request, so commands that send
// nothing never load it, and a winhttp.dll beside the program is never used.
// Requests are checked by the same code as the POSIX client's (http.cpp),
// answers bounded and failures worded as by that client, except where
// WinHTTP does not tell what it tells.
#include <windows.h>
#include <winhttp.h>

#include <new>
#include <optional>
#include <string>

#include "http/response.h"
#include "http/url.h"
#include "platform/dll_win.h"
#include "http/http.h"
#include "http/resend_win.h"
#include "platform/utf16_win.h"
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
    volatile DWORD error = ERROR_SUCCESS;
    volatile DWORD bytes = 0;
    volatile DWORD secureFlags = 0;  // why the server's certificate was refused
    volatile LONG progress = kNoProgress;
    std::string body;              // the request body, as WinHTTP sends it
    char readBuffer[kReadBytes];   // where WinHTTP puts the answer's body

    bool ready() const { return done != nullptr && closed != nullptr; }
    ~Exchange() {
        if (done != nullptr) ::CloseHandle(done);
        if (closed != nullptr) ::CloseHandle(closed);
    }
};

void reached(Exchange* x, LONG step) {
    if (x->progress < step) x->progress = step;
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

// What a failure's words need to know of the request.
struct Words {
    const http::URL& url;
    const http::URL* proxy;  // the first hop when set
    int seconds;

    std::string timedOut() const { return "timed out after " + std::to_string(seconds) + " s"; }
    // A failure to reach the first hop names the proxy when there is one,
    // never its user-info part.
    std::string firstHop(const std::string& what) const { return proxy != nullptr ? "proxyconnect: " + what : what; }
    const http::URL& hop() const { return proxy != nullptr ? *proxy : url; }
    std::string tls() const { return "TLS handshake with " + url.host + ": "; }
};

// Why the server's certificate was refused, in the words of the POSIX
// client's certificate check where WinHTTP tells the same reason.
std::string certificateReason(DWORD flags, const http::URL& url) {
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
std::string sendFailure(DWORD code, const Words& w, LONG progress, DWORD secureFlags, bool receiving) {
    const std::string hop = http::hostPort(w.hop());
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        if (receiving || progress == kSent) return "waiting for the answer: " + w.timedOut();
        if (progress == kResolving) return w.firstHop("lookup " + w.hop().host + ": " + w.timedOut());
        if (progress == kConnecting) return w.firstHop("connect to " + hop + ": " + w.timedOut());
        if (progress == kConnected && w.url.scheme == "https") return w.tls() + w.timedOut();
        return "sending the request: " + w.timedOut();
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return w.firstHop("lookup " + w.hop().host + ": name not resolved");
    case ERROR_WINHTTP_CANNOT_CONNECT:
        // "Returned if connection to the server failed" (WinHttpSendRequest):
        // WinHTTP reports a refused connection and an unreachable host alike.
        return w.firstHop("connect to " + hop + ": connect failed");
    case ERROR_WINHTTP_CONNECTION_ERROR:
        if (receiving || progress == kSent) {
            return "the server closed the connection without answering";
        }
        return "sending the request: connection reset by peer";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
        // WinHTTP's default limit for the head is the POSIX client's.
        return "the answer's head is longer than 64 KiB";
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
        if (flags == 0) return w.tls() + "the handshake failed";
        return w.tls() + "certificate verify failed: " + certificateReason(flags, w.url);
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

// Reads and drops what is left of an answer, up to 64 KiB; false when it
// fails or there is more.
template <typename Step>
bool drain(Step& step, HINTERNET req, Exchange& x) {
    for (size_t total = 0; total <= 64 * 1024;) {
        DWORD e = step([&] { return winhttp().ReadData(req, x.readBuffer, Exchange::kReadBytes, nullptr); });
        if (e != ERROR_SUCCESS) return false;
        if (x.bytes == 0) return true;
        total += x.bytes;
    }
    return false;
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

velmo::Result<HttpResponse> httpPost(const HttpRequest& request) {
    auto checked = checkRequest(request);
    if (!checked) return checked.error();
    const std::string& prefix = checked->prefix;
    auto failure = [&](const char* stage, const std::string& why) { return velmo::Error(stage + prefix + why); };
    const char* const createFailed = "failed to create request: ";
    const char* const networkFailed = "network error: ";
    const char* const readFailed = "failed to read response: ";
    const http::URL& url = checked->url;
    const std::optional<http::URL>& proxy = checked->proxy;
    const Words words{url, proxy ? &*proxy : nullptr, request.timeoutSeconds};

    const WinHttp& api = winhttp();
    if (api.module == nullptr) return failure(createFailed, "load winhttp.dll: " + win::errorText(api.loadError));

    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(request.timeoutSeconds) * 1000u;
    auto remaining = [&]() -> DWORD {
        ULONGLONG now = ::GetTickCount64();
        return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    };

    // WinHTTP's proxy list form, host:port with an IPv6 address in brackets.
    const std::wstring proxyServer = proxy ? widen(http::hostPort(*proxy)) : std::wstring();
    Internet session(proxy ? api.Open(L"velmo-cli", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyServer.c_str(),
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                           : api.Open(L"velmo-cli", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (session.h == nullptr) return failure(createFailed, winhttpText(::GetLastError()));
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!api.SetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        api.SetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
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
    (void)api.SetOption(session.h, WINHTTP_OPTION_IPV6_FAST_FALLBACK, &fastFallback, sizeof fastFallback);

    // An IPv6 address keeps its brackets, as in the Host header.
    const std::wstring host = widen(url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host);
    Internet connection(api.Connect(session.h, host.c_str(), static_cast<INTERNET_PORT>(url.port), 0));
    if (connection.h == nullptr) return failure(createFailed, winhttpText(::GetLastError()));

    auto* exchange = new (std::nothrow) Exchange;
    if (exchange == nullptr) return failure(createFailed, "out of memory");
    if (!exchange->ready()) {
        DWORD e = ::GetLastError();
        delete exchange;
        return failure(createFailed, win::errorText(e));
    }
    exchange->body = request.body;
    const std::wstring target = widen(url.target);
    AsyncRequest req(api.OpenRequest(connection.h, L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0),
                     exchange);
    if (req.get() == nullptr) return failure(createFailed, winhttpText(::GetLastError()));
    // The context is set before anything can call back, so even a request
    // that is never sent reports its handle closing.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(exchange);
    if (!api.SetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        api.SetStatusCallback(req.get(), onStatus,
                              WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                  WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_RESOLVE_NAME |
                                  WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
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
        return exchange->error;
    };

    DWORD status = 0;
    bool triedProxyAuth = false;
    SendAttempts attempts;
    for (;;) {
        LPVOID body = exchange->body.empty() ? WINHTTP_NO_REQUEST_DATA : exchange->body.data();
        DWORD length = static_cast<DWORD>(exchange->body.size());
        exchange->secureFlags = 0;
        DWORD e = step([&] {
            return api.SendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, length, length, context);
        });
        bool receiving = e == ERROR_SUCCESS;
        if (receiving) e = step([&] { return api.ReceiveResponse(req.get(), nullptr); });
        SendRetry retry = nextSend(e, attempts);
        if (retry == SendRetry::WithoutCertificate &&
            api.SetOption(req.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0)) {
            continue;
        }
        if (retry == SendRetry::Again) continue;
        if (e != ERROR_SUCCESS) {
            return failure(networkFailed,
                           sendFailure(e, words, exchange->progress, exchange->secureFlags, receiving));
        }
        DWORD size = sizeof status;
        if (!api.QueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return failure(networkFailed, winhttpText(::GetLastError()));
        }
        // The credentials of the proxy URL answer the proxy's challenge once.
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || !proxy || !proxy->hasUserinfo || triedProxyAuth) break;
        triedProxyAuth = true;
        // "The application must read all data returned from the previous
        // call" before sending on the same handle again (WinHttpSendRequest):
        // the challenge's body, a page at most.
        if (!drain(step, req.get(), *exchange)) break;
        DWORD supported = 0, first = 0, authTarget = 0;
        if (!api.QueryAuthSchemes(req.get(), &supported, &first, &authTarget)) break;
        DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_BASIC) != 0 ? WINHTTP_AUTH_SCHEME_BASIC : first;
        if (!api.SetCredentials(req.get(), WINHTTP_AUTH_TARGET_PROXY, scheme, widen(checked->proxyUser).c_str(),
                                widen(checked->proxyPassword).c_str(), nullptr)) {
            break;
        }
    }

    // WinHTTP hands over the proxy's answer to a tunnel it refused as the
    // request's answer; only the server's answers count as such.
    if (proxy && (status == HTTP_STATUS_PROXY_AUTH_REQ || (url.scheme == "https" && !cameThroughTLS(req.get())))) {
        return failure(networkFailed,
                       "proxyconnect: the proxy refused the tunnel with status " + std::to_string(status));
    }

    HttpResponse response;
    response.status = static_cast<int>(status);
    if (status != 200) return response;

    // The body is held to the same bound as on every platform, and checked
    // against its framing: WinHTTP reports the end of the data when the
    // connection closes, even short of the announced length.
    constexpr size_t kMaxBody = http::ResponseReader::kDefaultMaxBody;
    // A chunked answer's Content-Length, if any, means nothing.
    const bool chunked = isChunked(req.get());
    const long long announced = chunked ? -1 : contentLength(req.get());
    if (announced > static_cast<long long>(kMaxBody)) return failure(readFailed, http::bodyTooLargeReason(kMaxBody));
    if (announced > 0) response.body.reserve(static_cast<size_t>(announced));
    for (;;) {
        DWORD e = step([&] {
            return api.ReadData(req.get(), exchange->readBuffer, Exchange::kReadBytes, nullptr);
        });
        if (e == ERROR_WINHTTP_TIMEOUT) return failure(readFailed, words.timedOut());
        if (e == ERROR_WINHTTP_CONNECTION_ERROR) {
            if (chunked) return failure(readFailed, std::string(http::kChunksCutShortReason));
            if (announced >= 0) return failure(readFailed, http::bodyCutShortReason(response.body.size(), announced));
            return failure(readFailed, "connection reset by peer");
        }
        if (e != ERROR_SUCCESS) return failure(readFailed, winhttpText(e));
        DWORD n = exchange->bytes;
        if (n == 0) break;
        if (n > kMaxBody - response.body.size()) return failure(readFailed, http::bodyTooLargeReason(kMaxBody));
        response.body.append(exchange->readBuffer, n);
    }
    if (announced >= 0 && static_cast<unsigned long long>(announced) != response.body.size()) {
        return failure(readFailed, http::bodyCutShortReason(response.body.size(), announced));
    }
    return response;
}

}  // namespace http
