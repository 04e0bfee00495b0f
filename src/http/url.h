#pragma once
// The one reader of absolute http:// and https:// URLs. The gateway client
// reads the gateway URL and the proxy URL with it once, and hands the HTTP
// client what it read.

#include <string>
#include <string_view>

#include "util/result.h"

namespace http {

struct URL {
    std::string scheme;    // lower case
    std::string userinfo;  // as written (percent-encoded), empty when absent
    bool hasUserinfo = false;
    std::string host;      // a name, a dotted IPv4 address, or an IPv6 address without its brackets
    bool hostIsIP = false;  // an IPv4 or IPv6 literal: no name lookup, no SNI
    int port = 0;          // the given port, or the scheme's default
    std::string target;    // path and query as sent in the request line; "/" when the URL has neither
    std::string shown;     // what messages show of it: the URL as written, without user-info part and query
};

// Reads an absolute URL: scheme "://" [userinfo "@"] host [":" port] [path]
// ["?" query]. The host is a DNS name (letters, digits, "-", "_" in labels
// separated by single dots), a dotted IPv4 address or a bracketed IPv6
// address; the port is a decimal number from 1 to 65535. A fragment, white
// space or control characters anywhere are refused. Errors name the fault,
// never the user-info part.
velmo::Result<URL> parseURL(std::string_view text);

// The origin `origin` with `path` and `query` as its target: the URL of one
// request, shown as the origin followed by the path.
URL withTarget(URL origin, std::string_view path, std::string_view query);

// "host:port" as a CONNECT request and messages show it; IPv6 in brackets.
std::string hostPort(const URL& url);

// The text up to the query, without the user-info part: what messages may
// show of a URL.
std::string redacted(std::string_view text);

// Whether every character is RFC 3986's unreserved, a sub-delimiter, one of
// `extra`, or part of a well-formed %XX escape: the alphabet of a URL's
// parts, each with its own extra characters.
bool isComponentText(std::string_view s, std::string_view extra);

// Percent-decoding for the user-info part; false on a malformed escape.
bool percentDecode(std::string_view in, std::string& out);

// The user name and password of the user-info part ("user[:password]"),
// percent-decoded; false on a malformed escape.
bool userinfoCredentials(const URL& url, std::string& user, std::string& password);

}  // namespace http
