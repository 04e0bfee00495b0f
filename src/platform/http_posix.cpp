// HTTP on POSIX through libcurl, opened with dlopen at the first request so
// that commands which send nothing never load the network or TLS stack.

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "platform/http.h"

namespace platform {
namespace {

struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// The library's functions, or the reason they could not be loaded.
const Curl* loadCurl(std::string& error) {
    static Curl curl;
    static std::string loadError;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* e = ::dlerror();
            loadError = e != nullptr ? e : "cannot load libcurl.so.4";
            return;
        }
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            if (fn == nullptr && loadError.empty()) loadError = std::string("libcurl.so.4: missing ") + name;
        };
        get(curl.global_init, "curl_global_init");
        get(curl.easy_init, "curl_easy_init");
        get(curl.easy_setopt, "curl_easy_setopt");
        get(curl.easy_perform, "curl_easy_perform");
        get(curl.easy_getinfo, "curl_easy_getinfo");
        get(curl.easy_cleanup, "curl_easy_cleanup");
        get(curl.easy_strerror, "curl_easy_strerror");
        get(curl.slist_append, "curl_slist_append");
        get(curl.slist_free_all, "curl_slist_free_all");
        if (!loadError.empty()) return;
        if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            loadError = "libcurl could not be initialised";
            return;
        }
        loaded = true;
    });
    if (!loaded) {
        error = loadError;
        return nullptr;
    }
    return &curl;
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The URL as messages may show it: without the query, which carries the
// login secret and the signature.
std::string withoutQuery(const std::string& url) {
    size_t cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
        s.replace(pos, from.size(), to);
    }
}

// libcurl's description of a failure, with anything of the query taken out.
std::string describe(const Curl& curl, CURLcode code, const char* buffer, const std::string& url) {
    std::string reason = buffer[0] != '\0' ? buffer : curl.easy_strerror(code);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    size_t q = url.find('?');
    if (q != std::string::npos) {
        std::string query = url.substr(q);
        replaceAll(reason, query, "");
        // A message that still quotes part of the query falls back to the
        // library's generic text for the code.
        if (reason.find("secret=") != std::string::npos || reason.find("signature=") != std::string::npos ||
            reason.find(query.substr(0, std::min<size_t>(query.size(), 16))) != std::string::npos) {
            reason = curl.easy_strerror(code);
        }
    }
    return "Post \"" + withoutQuery(url) + "\": " + reason;
}

}  // namespace

std::pair<HttpResponse, std::optional<HttpError>> httpPost(const HttpRequest& request) {
    HttpResponse response;
    std::string loadError;
    const Curl* curl = loadCurl(loadError);
    if (curl == nullptr) return {response, HttpError{HttpFailure::Create, loadError}};
    CURL* h = curl->easy_init();
    if (h == nullptr) return {response, HttpError{HttpFailure::Create, "libcurl could not make a handle"}};

    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        headers = curl->slist_append(headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    headers = curl->slist_append(headers, "Expect:");

    auto set = curl->easy_setopt;
    set(h, CURLOPT_ERRORBUFFER, errbuf);
    set(h, CURLOPT_URL, request.url.c_str());
    set(h, CURLOPT_POST, 1L);
    set(h, CURLOPT_POSTFIELDS, request.body.data());
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(h, CURLOPT_HTTPHEADER, headers);
    set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds) * 1000L);
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_FOLLOWLOCATION, 0L);
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_WRITEFUNCTION, &appendBody);
    set(h, CURLOPT_WRITEDATA, &response.body);
    set(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's trust store, plus the usual variables by which a user adds
    // a CA of their own.
    if (const char* f = std::getenv("SSL_CERT_FILE"); f != nullptr && *f != '\0') set(h, CURLOPT_CAINFO, f);
    if (const char* d = std::getenv("SSL_CERT_DIR"); d != nullptr && *d != '\0') set(h, CURLOPT_CAPATH, d);
    // Only the proxy given to the program counts: an empty proxy and an empty
    // no-proxy list keep libcurl from reading http_proxy, https_proxy,
    // ALL_PROXY and NO_PROXY.
    set(h, CURLOPT_PROXY, request.proxy.c_str());
    set(h, CURLOPT_NOPROXY, "");
    if (!request.proxy.empty()) set(h, CURLOPT_HTTPPROXYTUNNEL, 1L);

    CURLcode code = curl->easy_perform(h);
    long status = 0;
    curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    std::optional<HttpError> failure;
    if (code != CURLE_OK) {
        if (status == 0) {
            failure = HttpError{HttpFailure::Network, describe(*curl, code, errbuf, request.url)};
        } else if (status == 200) {
            // The answer's head arrived; its body did not arrive whole.
            failure = HttpError{HttpFailure::Read, describe(*curl, code, errbuf, request.url)};
        }
    }
    response.status = static_cast<int>(status);
    if (status != 200) response.body.clear();
    curl->slist_free_all(headers);
    curl->easy_cleanup(h);
    return {response, failure};
}

}  // namespace platform
