/*
 * Checks and splits URL text into the fields of URL, and builds text back from those fields.
 * parseURL refuses white space and control characters first, then cuts from left to right: scheme,
 * user-info, host and port, target. Its helpers hand on views into the caller's text, so that text
 * must outlive the call, and the first failure ends the parse. User-info stays percent-encoded in
 * URL until userinfoCredentials splits and decodes it.
 */
#include "http/url.h"

#include "util/ascii.h"
#include "util/hex.h"

namespace http {
namespace {

namespace ascii = velmo::ascii;

bool isUnreservedOrSubDelim(char c) {
    if (ascii::isLetterOrDigit(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

bool validIPv4(std::string_view s) {
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        int value = 0;
        while (i < s.size() && ascii::isDigit(s[i]) && i - start < 4) value = value * 10 + (s[i++] - '0');
        size_t len = i - start;
        if (len == 0 || len > 3 || value > 255 || (len > 1 && s[start] == '0')) return false;
        ++parts;
        if (i == s.size()) break;
        // A dot after the fourth number fails here; "1.2.3." fails on the next round with an empty
        // number.
        if (s[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

bool validIPv6(std::string_view s) {
    // Groups of one to four hex digits; one "::" may stand for one or more
    // zero groups; the last 32 bits may be written as a dotted IPv4 address.
    int groups = 0;
    bool gap = false;
    size_t i = 0;
    if (s.substr(0, 2) == "::") {
        gap = true;
        i = 2;
        if (i == s.size()) return true;
    } else if (!s.empty() && s[0] == ':') {
        return false;
    }
    while (i < s.size()) {
        size_t start = i;
        while (i < s.size() && ascii::isHexDigit(s[i]) && i - start < 5) ++i;
        if (i < s.size() && s[i] == '.') {
            if (!validIPv4(s.substr(start))) return false;
            groups += 2;
            i = s.size();
            break;
        }
        size_t len = i - start;
        if (len == 0 || len > 4) return false;
        ++groups;
        if (i == s.size()) break;
        if (s[i] != ':') return false;
        ++i;
        if (i < s.size() && s[i] == ':') {
            if (gap) return false;
            gap = true;
            ++i;
            if (i == s.size()) break;
        } else if (i == s.size()) {
            return false;  // a single trailing colon
        }
    }
    // The gap must stand for at least one group: "1:2:3:4:5:6:7::" has seven and passes, while
    // eight groups with a "::" fail.
    return gap ? groups < 8 : groups == 8;
}

// The label length is also the state: zero at a dot or at the end means an empty label, so "a..b",
// ".a" and "a." are all refused.
bool validDNSName(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    size_t label = 0;
    for (char c : s) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!ascii::isLetterOrDigit(c) && c != '-' && c != '_') return false;
        if (++label > 63) return false;
    }
    return label != 0;
}

bool allDigitsAndDots(std::string_view s) {
    for (char c : s) {
        if (!ascii::isDigit(c) && c != '.') return false;
    }
    return true;
}

// The scheme up to the first colon, lower-cased; what follows it in `rest`.
velmo::Result<std::string> readScheme(std::string_view text, std::string_view& rest) {
    size_t colon = text.find(':');
    // The order matters: empty text has no colon, so text[0] is not read. "localhost:8080" gets
    // through here with "localhost" as its scheme and fails in parseURL for want of "//".
    if (colon == std::string_view::npos || colon == 0 || !ascii::isLetter(text[0])) {
        return velmo::Error("the URL has no scheme");
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!ascii::isLetterOrDigit(c) && c != '+' && c != '-' && c != '.') return velmo::Error("the URL has no scheme");
        scheme += ascii::toLower(c);
    }
    rest = text.substr(colon + 1);
    return scheme;
}

// Takes an optional "userinfo@" off the front of `authority` into `url`;
// the rest of the authority.
velmo::Result<std::string_view> takeUserinfo(std::string_view authority, URL& url) {
    // The last "@" ends the user-info, as in redacted, so "a@b:c@host" gives "a@b:c" and "host".
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return authority;
    std::string_view userinfo = authority.substr(0, at);
    if (!isComponentText(userinfo, ":@")) return velmo::Error("the URL's user-info part is malformed");
    url.userinfo = std::string(userinfo);
    url.hasUserinfo = true;
    return authority.substr(at + 1);
}

// The host's text and the port's text of "host[:port]" or "[v6][:port]".
struct HostAndPort {
    // Both view the text given to parseURL. An empty port means none was written, since "host:" is
    // refused.
    std::string_view host, port;
    bool bracketed = false;
};

velmo::Result<HostAndPort> splitHostAndPort(std::string_view authority) {
    HostAndPort out{authority, {}, false};
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return velmo::Error("the URL's IPv6 address has no closing bracket");
        out.host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return velmo::Error("the URL has text after its IPv6 address");
            out.port = after.substr(1);
            if (out.port.empty()) return velmo::Error("the URL's port is empty");
        }
        out.bracketed = true;
        return out;
    }
    // An IPv6 address without brackets is cut here too, "::1" into ":" and "1", and hostIsIP then
    // refuses the host ":".
    size_t c = authority.rfind(':');
    if (c != std::string_view::npos) {
        out.host = authority.substr(0, c);
        out.port = authority.substr(c + 1);
        if (out.port.empty()) return velmo::Error("the URL's port is empty");
    }
    return out;
}

// Checks the host; whether it is an address rather than a name.
velmo::Result<bool> hostIsIP(std::string_view host, bool bracketed) {
    if (host.empty()) return velmo::Error("the URL has no host");
    if (bracketed) {
        if (!validIPv6(host)) return velmo::Error("the URL's host is not a valid IPv6 address");
        return true;
    }
    if (allDigitsAndDots(host)) {
        if (!validIPv4(host)) return velmo::Error("the URL's host is not a valid IPv4 address");
        return true;
    }
    if (!validDNSName(host)) return velmo::Error("the URL's host is not a valid host name");
    return false;
}

// The port as written, or the scheme's default when none is.
velmo::Result<int> readPort(std::string_view port, const std::string& scheme) {
    if (port.empty()) return scheme == "https" ? 443 : 80;
    long value = 0;
    for (char c : port) {
        if (!ascii::isDigit(c)) return velmo::Error("the URL's port is not a number");
        value = value * 10 + (c - '0');
        // Checked after each digit, so value stays below 655360 and a long run of digits cannot
        // overflow it.
        if (value > 65535) return velmo::Error("the URL's port is out of range");
    }
    if (value == 0) return velmo::Error("the URL's port is out of range");
    return static_cast<int>(value);
}

// Path and query as the request line sends them.
velmo::Result<std::string> readTarget(std::string_view target) {
    if (!isComponentText(target, ":@/?")) {
        return velmo::Error("the URL's path or query holds a character that must be escaped");
    }
    std::string out;
    // The request line needs a path: "?a=1" becomes "/?a=1".
    if (target.empty() || target[0] == '?') out = "/";
    out += target;
    return out;
}

}  // namespace

velmo::Result<URL> parseURL(std::string_view text) {
    for (char c : text) {
        // The cast keeps bytes from 0x80 up from counting as negative where char is signed; the
        // later alphabet checks refuse those. Refusing CR and LF here keeps them out of the
        // request head, into which host and target are copied.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return velmo::Error("the URL holds white space or a control character");
        }
    }
    URL url;
    std::string_view rest;
    auto scheme = readScheme(text, rest);
    if (!scheme) return scheme.error();
    url.scheme = std::move(*scheme);
    if (rest.substr(0, 2) != "//") return velmo::Error("the URL has no host");
    rest = rest.substr(2);
    if (rest.find('#') != std::string_view::npos) return velmo::Error("the URL has a fragment");

    // Without a path or query, end is npos. That is fine as a length here, but as a start position
    // it would make substr throw, hence the test before readTarget.
    size_t end = rest.find_first_of("/?");
    auto authority = takeUserinfo(rest.substr(0, end), url);
    if (!authority) return authority.error();
    auto parts = splitHostAndPort(*authority);
    if (!parts) return parts.error();
    auto isIP = hostIsIP(parts->host, parts->bracketed);
    if (!isIP) return isIP.error();
    url.hostIsIP = *isIP;
    // A name in lower case, an address as written.
    url.host = std::string(parts->host);
    if (!url.hostIsIP) {
        for (char& c : url.host) c = ascii::toLower(c);
    }
    auto port = readPort(parts->port, url.scheme);
    if (!port) return port.error();
    url.port = *port;
    auto target = readTarget(end == std::string_view::npos ? std::string_view() : rest.substr(end));
    if (!target) return target.error();
    url.target = std::move(*target);
    url.shown = redacted(text);
    return url;
}

// Path and query are not checked here, so they must come already escaped. The "?" is added even
// for an empty query, and the query is left out of shown.
URL withTarget(URL origin, std::string_view path, std::string_view query) {
    origin.target.assign(path);
    origin.target += '?';
    origin.target += query;
    origin.shown += path;
    return origin;
}

std::string hostPort(const URL& url) {
    // Only an IPv6 host can hold a colon, because the checks for names and IPv4 addresses admit
    // none: "::1" with port 443 gives "[::1]:443".
    bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

std::string redacted(std::string_view text) {
    // Cutting the query off first keeps an "@" or "://" inside it from being taken for the
    // authority's. Text without a scheme works too: "u:p@host/x" gives "host/x".
    std::string_view head = text.substr(0, text.find_first_of("?#"));
    size_t scheme = head.find("://");
    size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t authorityEnd = head.find('/', authorityStart);
    std::string_view authority = head.substr(authorityStart, authorityEnd == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : authorityEnd - authorityStart);
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(head);
    return std::string(head.substr(0, authorityStart)) + std::string(head.substr(authorityStart + at + 1));
}

bool isComponentText(std::string_view s, std::string_view extra) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (!velmo::hex::isPercentEscape(s, i)) return false;
            // Skips the two hex digits; the loop's own step passes the "%".
            i += 2;
        } else if (!isUnreservedOrSubDelim(s[i]) && extra.find(s[i]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// One pass only, so "%2541" gives "%41". On failure `out` holds what was decoded so far, and `in`
// must not view `out`, which is cleared first.
bool percentDecode(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (!velmo::hex::isPercentEscape(in, i)) return false;
        out += velmo::hex::percentEscapeValue(in, i);
        i += 2;
    }
    return true;
}

bool userinfoCredentials(const URL& url, std::string& user, std::string& password) {
    std::string_view info = url.userinfo;
    // Split before decoding, at the first colon, so an escaped colon stays in the user name:
    // "a%3Ab:c:d" gives "a:b" and "c:d". Without a colon the password is empty.
    size_t colon = info.find(':');
    password.clear();
    return percentDecode(info.substr(0, colon), user) &&
           (colon == std::string_view::npos || percentDecode(info.substr(colon + 1), password));
}

}  // namespace http
