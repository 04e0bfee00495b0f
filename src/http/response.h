#pragma once
// Reads an HTTP/1.1 answer from bytes as they arrive, with no socket of its
// own: the client feeds what it receives and asks where the answer stands.
// Every length it meets is bounded, so hostile input costs at most the caps
// below in memory.

#include <cstddef>
#include <string>
#include <string_view>

namespace http {

// Why an answer's body was refused, in the words every HTTP client of the
// program uses, whoever reads the framing.
std::string bodyTooLargeReason(size_t maxBody);
std::string bodyCutShortReason(unsigned long long got, unsigned long long announced);
std::string headTooLongReason();
inline constexpr std::string_view kNoAnswerReason = "the server closed the connection without answering";
inline constexpr std::string_view kChunksCutShortReason = "the answer ended before its last chunk";
inline constexpr std::string_view kUnconfirmedCloseReason =
    "unexpected EOF: the connection ended without the TLS close message";

class ResponseReader {
public:
    static constexpr size_t kMaxHead = 64 * 1024;          // status line and headers together
    static constexpr size_t kDefaultMaxBody = 16u << 20;   // far above any gateway answer

    enum class State {
        Head,    // the head is not complete yet
        Body,    // the head is read; the body is not complete yet
        Done,    // the whole answer is read
        Failed,  // malformed, too large, or cut short; see error()
    };

    explicit ResponseReader(size_t maxBody = kDefaultMaxBody);

    // Consumes received bytes and returns how many it took. It returns as soon
    // as the head is complete, so the caller can look at the status before
    // handing over body bytes, and takes nothing once the answer is done or
    // has failed. Interim 1xx answers are skipped.
    size_t feed(std::string_view data);

    // The peer closed the connection: a body read until close is complete
    // when the close is known to be the peer's own (`closeConfirmed`: over
    // TLS, its close message came first); anything else still missing is a
    // failure.
    void finish(bool closeConfirmed = true);

    // After the head, the caller may decide it wants no body (a status other
    // than 200, or the head of a CONNECT answer).
    void stopAfterHead();

    State state() const { return state_; }
    bool headComplete() const { return headDone_; }
    int status() const { return status_; }
    const std::string& body() const { return body_; }
    std::string takeBody() { return std::move(body_); }
    // Why the answer failed, in plain words.
    const std::string& error() const { return error_; }

private:
    enum class Framing { None, Length, Chunked, Close };
    enum class ChunkStep { Size, Data, DataEnd, Trailer };

    size_t feedHead(std::string_view data);
    bool parseHead(std::string_view head);
    size_t feedBody(std::string_view data);
    size_t feedChunked(std::string_view data);
    bool append(std::string_view bytes);
    void fail(std::string why);

    size_t maxBody_;
    State state_ = State::Head;
    bool headDone_ = false;
    int status_ = 0;
    std::string head_;
    std::string body_;
    std::string error_;
    Framing framing_ = Framing::None;
    unsigned long long remaining_ = 0;  // Length: body bytes still due; Chunked: bytes left of this chunk
    ChunkStep chunkStep_ = ChunkStep::Size;
    std::string line_;                  // a chunk-size or trailer line being gathered
    size_t trailerBytes_ = 0;
};

}  // namespace http
