#include "http/response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using State = http::ResponseReader::State;

// Feeds the bytes in pieces of `step` (so every boundary gets crossed), then
// the end of the stream when `close`.
http::ResponseReader read(const std::string& wire, size_t step, bool close = true, size_t maxBody = 1024) {
    http::ResponseReader r(maxBody);
    for (size_t at = 0; at < wire.size();) {
        size_t n = std::min(step, wire.size() - at);
        size_t used = r.feed(std::string_view(wire).substr(at, n));
        if (used == 0 && (r.state() == State::Done || r.state() == State::Failed)) break;
        at += used;
    }
    if (close) r.finish();
    return r;
}

TEST(ResponseReader, ReadsEachFramingInAnyPieces) {
    struct Case {
        const char* name;
        std::string wire;
        bool close;  // whether the peer closes after the bytes
        int status;
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello"},
        {"length, bare LF", "HTTP/1.1 200 OK\ncontent-length:5\n\nhello", false, 200, "hello"},
        {"length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, ""},
        {"repeated equal length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", false, 200, "ok"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n1\r\n!\r\n0\r\nT: v\r\n\r\n",
         false, 200, "hello!"},
        {"chunked wins over length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         false, 200, "ok"},
        {"until close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, 200, "all of it"},
        {"other coding: until close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz", true, 200, "zz"},
        {"interim answers skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 P\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx",
         false, 200, "x"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
    };
    for (const auto& c : cases) {
        for (size_t step : {size_t{1}, size_t{3}, c.wire.size()}) {
            auto r = read(c.wire, step, c.close);
            ASSERT_EQ(r.state(), State::Done) << c.name << " step " << step << ": " << r.error();
            EXPECT_EQ(r.status(), c.status) << c.name;
            EXPECT_EQ(r.body(), c.body) << c.name;
        }
    }
}

TEST(ResponseReader, StopsAtTheHeadSoTheCallerCanDecide) {
    http::ResponseReader r;
    std::string wire = "HTTP/1.1 500 Oops\r\nContent-Length: 999999999999\r\n\r\nxyz";
    size_t used = r.feed(wire);
    EXPECT_EQ(used, wire.size() - 3);
    EXPECT_TRUE(r.headComplete());
    EXPECT_EQ(r.status(), 500);
    r.stopAfterHead();
    EXPECT_EQ(r.state(), State::Done);
    EXPECT_EQ(r.feed("xyz"), 0u);
}

TEST(ResponseReader, FailuresAndWhetherTheHeadArrived) {
    const std::string big(1025, 'x');
    struct Case {
        const char* name;
        std::string wire;
        bool head;
        const char* error;
    } cases[] = {
        {"nothing", "", false, "the server closed the connection without answering"},
        {"half a head", "HTTP/1.1 200 OK\r\nContent-", false,
         "the server closed the connection in the middle of the answer's head"},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", false, "the answer does not begin with an HTTP/1.x status line"},
        {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", false, "the answer does not begin with an HTTP/1.x status line"},
        {"status 099", "HTTP/1.1 099 x\r\n\r\n", false, "the answer's status 99 is not valid"},
        {"protocol switch", "HTTP/1.1 101 Switching\r\n\r\n", false, "the server switched protocols"},
        {"folded header", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", false, "the answer has a malformed header line"},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, "the answer's Content-Length is not valid"},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false,
         "the answer has conflicting Content-Length headers"},
        {"short length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "the answer ended after 3 of 10 body bytes"},
        {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", true,
         "the answer ended before its last chunk"},
        {"no end of trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", true,
         "the answer ended before its last chunk"},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", true,
         "the answer's chunked body has a chunk longer than its size"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true,
         "the answer's chunked body has a malformed chunk size"},
        {"length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\nx", true,
         "the answer is too large: its body is longer than 0 MiB"},
        {"chunk past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n", true,
         "the answer is too large: its body is longer than 0 MiB"},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", true,
         "the answer is too large: a chunk is longer than 0 MiB"},
        {"close-delimited past the cap", "HTTP/1.1 200 OK\r\n\r\n" + big, true,
         "the answer is too large: its body is longer than 0 MiB"},
    };
    for (const auto& c : cases) {
        for (size_t step : {size_t{1}, size_t{4096}}) {
            auto r = read(c.wire, step);
            ASSERT_EQ(r.state(), State::Failed) << c.name << " step " << step;
            EXPECT_EQ(r.headComplete(), c.head) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name << " step " << step;
        }
    }
}

TEST(ResponseReader, BoundsTheHeadAndTheBody) {
    // A head that never ends fails once it passes its limit, without the peer closing.
    auto r = read("HTTP/1.1 200 OK\r\nX: " + std::string(http::ResponseReader::kMaxHead, 'a'), 1000, false);
    EXPECT_EQ(r.state(), State::Failed);
    EXPECT_EQ(r.error(), "the answer's head is longer than 64 KiB");
    // The real cap, with its wording.
    http::ResponseReader big;
    big.feed("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n");
    big.feed("x");
    EXPECT_EQ(big.error(), "the answer is too large: its body is longer than 16 MiB");
}

}  // namespace
