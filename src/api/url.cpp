#include "api/url.h"

#include "util/ascii.h"

namespace api {
namespace {

namespace ascii = velmo::ascii;
using http::isComponentText;

bool validIPLiteral(std::string_view h) {
    // "[" ( IPv6address / IPvFuture ) "]": checked loosely by its alphabet.
    if (h.size() < 3 || h.front() != '[' || h.back() != ']') return false;
    std::string_view inner = h.substr(1, h.size() - 2);
    if (inner[0] == 'v' || inner[0] == 'V') return isComponentText(inner.substr(1), ":");
    for (char c : inner) {
        if (!ascii::isHexDigit(c) && c != ':' && c != '.') return false;
    }
    return inner.find(':') != std::string_view::npos;
}

bool validAuthority(std::string_view a) {
    size_t at = a.rfind('@');
    if (at != std::string_view::npos) {
        if (!isComponentText(a.substr(0, at), ":")) return false;
        a = a.substr(at + 1);
    }
    std::string_view host = a, port;
    if (!a.empty() && a.front() == '[') {
        size_t close = a.find(']');
        if (close == std::string_view::npos) return false;
        host = a.substr(0, close + 1);
        std::string_view rest = a.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
        if (!validIPLiteral(host)) return false;
    } else {
        size_t colon = a.rfind(':');
        if (colon != std::string_view::npos) {
            host = a.substr(0, colon);
            port = a.substr(colon + 1);
        }
        if (!isComponentText(host, "")) return false;
    }
    for (char c : port) {
        if (!ascii::isDigit(c)) return false;
    }
    return true;
}

}  // namespace

bool isURIReference(std::string_view s) {
    // Fragment and query: pchar / "/" / "?".
    size_t hash = s.find('#');
    if (hash != std::string_view::npos) {
        if (!isComponentText(s.substr(hash + 1), ":@/?")) return false;
        s = s.substr(0, hash);
    }
    size_t q = s.find('?');
    if (q != std::string_view::npos) {
        if (!isComponentText(s.substr(q + 1), ":@/?")) return false;
        s = s.substr(0, q);
    }
    // A scheme is a letter followed by letters, digits, + - . up to a colon.
    bool hasScheme = false;
    size_t colon = s.find(':');
    if (colon != std::string_view::npos && colon > 0 && ascii::isLetter(s[0])) {
        hasScheme = true;
        for (size_t i = 1; i < colon; ++i) {
            char c = s[i];
            if (!ascii::isLetterOrDigit(c) && c != '+' && c != '-' && c != '.') {
                hasScheme = false;
                break;
            }
        }
    }
    std::string_view rest = hasScheme ? s.substr(colon + 1) : s;
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        if (!validAuthority(authority)) return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (!hasScheme) {
        // A relative path: its first segment may not hold a colon.
        std::string_view first = rest.substr(0, rest.find('/'));
        if (first.find(':') != std::string_view::npos) return false;
    }
    return isComponentText(rest, ":@/");
}

std::optional<http::URL> readHTTPOrigin(std::string_view s) {
    // The HTTP client's own reader decides, so an origin accepted here is
    // one the client can send to.
    auto url = http::parseURL(s);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->hasUserinfo) return std::nullopt;
    std::string_view authority = s.substr(s.find("://") + 3);
    if (authority.find_first_of("/?") != std::string_view::npos) return std::nullopt;
    return std::move(*url);
}

}  // namespace api
