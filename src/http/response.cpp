/*
 * Turns the bytes of an HTTP/1.x answer into a status and a body, however they are split on
 * arrival. feed hands each piece to the step that state_ names: feedHead gathers the head up to
 * its empty line, parseHead picks the framing from the headers, and feedBody or feedChunked moves
 * body bytes through append, which holds the size cap. Any problem goes through fail, which stops
 * the reading. The caller feeds again what a call left untaken, and calls finish when the peer
 * closes, since a body without a length or chunks ends only there.
 */
#include "http/response.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "util/ascii.h"
#include "util/result.h"
#include "util/text.h"

namespace http {
namespace {

// Blanks are not among these characters, so readBodyHeaders refuses a space before the colon as
// well as a folded line that begins with a blank.
bool isTokenChar(char c) {
    return velmo::ascii::isLetterOrDigit(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trimOWS(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A line without its line end; a bare LF is taken as well as CRLF.
std::string_view chompCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string mebibytes(size_t n) { return std::to_string(n >> 20) + " MiB"; }

// The status of "HTTP/1.x SP three digits", then SP and a reason or nothing.
velmo::Result<int> readStatusLine(std::string_view line) {
    // The length test comes first because the others index up to line[11]. "HTTP/1.1 200" has
    // exactly 12 characters and passes without a reason; "HTTP/1.1 2000" fails on line[12].
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !velmo::ascii::isDigit(line[7]) || line[8] != ' ' ||
        !velmo::ascii::isDigit(line[9]) || !velmo::ascii::isDigit(line[10]) || !velmo::ascii::isDigit(line[11]) ||
        (line.size() > 12 && line[12] != ' ')) {
        return velmo::Error("the answer does not begin with an HTTP/1.x status line");
    }
    int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // Three digits cannot pass 999, so only the low end needs a test: "099" gives 99 and is
    // refused.
    if (status < 100) return velmo::Error("the answer's status " + std::to_string(status) + " is not valid");
    return status;
}

// What the headers say of the body's framing.
struct BodyHeaders {
    bool chunked = false;  // the last transfer coding is chunked
    bool hasTransferEncoding = false;
    // Tells an announced length of 0, an empty body, from no Content-Length at all, which means
    // reading until the close.
    bool hasLength = false;
    unsigned long long length = 0;
};

velmo::Result<unsigned long long> readContentLength(std::string_view value) {
    // Nineteen digits always fit in 64 bits, so the conversion below cannot overflow.
    if (value.empty() || value.size() > 19) return velmo::Error("the answer's Content-Length is not valid");
    unsigned long long n = 0;
    const char* end = value.data() + value.size();
    auto [stop, ec] = std::from_chars(value.data(), end, n);
    // The whole value must be digits: "12abc" stops early, and "-1" does not convert to an
    // unsigned number.
    if (ec != std::errc{} || stop != end) return velmo::Error("the answer's Content-Length is not valid");
    return n;
}

// Reads the header lines after the status line, up to the empty line.
velmo::Result<BodyHeaders> readBodyHeaders(std::string_view rest) {
    BodyHeaders out;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = chompCR(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return velmo::Error("the answer has a malformed header line");
        std::string_view name = line.substr(0, colon);
        for (char c : name) {
            if (!isTokenChar(c)) return velmo::Error("the answer has a malformed header line");
        }
        std::string_view value = trimOWS(line.substr(colon + 1));
        if (velmo::text::equalFoldASCII(name, "Content-Length")) {
            auto n = readContentLength(value);
            if (!n) return n.error();
            // A repeated header with the same number is harmless, but two different numbers would
            // leave the end of the body in doubt.
            if (out.hasLength && *n != out.length) {
                return velmo::Error("the answer has conflicting Content-Length headers");
            }
            out.hasLength = true;
            out.length = *n;
        } else if (velmo::text::equalFoldASCII(name, "Transfer-Encoding")) {
            // Only the last coding decides the framing.
            out.hasTransferEncoding = true;
            // For "gzip, chunked" the text after the last comma decides. A later Transfer-Encoding
            // header replaces what an earlier one set.
            std::string_view last = value;
            size_t comma = value.rfind(',');
            if (comma != std::string_view::npos) last = value.substr(comma + 1);
            out.chunked = velmo::text::equalFoldASCII(trimOWS(last), "chunked");
        }
    }
    return out;
}

}  // namespace

std::string bodyTooLargeReason(size_t maxBody) {
    return "the answer is too large: its body is longer than " + mebibytes(maxBody);
}

std::string bodyCutShortReason(unsigned long long got, unsigned long long announced) {
    return "the answer ended after " + std::to_string(got) + " of " + std::to_string(announced) + " body bytes";
}

std::string headTooLongReason() {
    return "the answer's head is longer than " + std::to_string(ResponseReader::kMaxHead >> 10) + " KiB";
}

ResponseReader::ResponseReader(size_t maxBody) : maxBody_(maxBody) {}

// Failed is final: feed then takes nothing and finish changes nothing, so the first reason is the
// one kept.
void ResponseReader::fail(std::string why) {
    state_ = State::Failed;
    error_ = std::move(why);
}

size_t ResponseReader::feed(std::string_view data) {
    switch (state_) {
        case State::Head: return feedHead(data);
        case State::Body: return feedBody(data);
        case State::Done:
        case State::Failed: return 0;
    }
    return 0;
}

// Returns only the bytes that belong to the head. Body bytes that came in the same piece stay with
// the caller, who feeds them again.
size_t ResponseReader::feedHead(std::string_view data) {
    size_t before = head_.size();
    // One byte past the limit is enough to tell that the head is too long.
    size_t take = std::min(data.size(), kMaxHead + 1 - before);
    head_.append(data.substr(0, take));
    // The head ends at the first empty line: "\n\n" or "\n\r\n".
    size_t from = before >= 2 ? before - 2 : 0;
    size_t end = std::string::npos;
    // Starting two bytes back finds an empty line split between calls: with "\n\r" held and "\n"
    // arriving, the scan begins at the held "\n". Earlier bytes were already searched.
    for (size_t i = from; i < head_.size(); ++i) {
        if (head_[i] != '\n') continue;
        if (i + 1 < head_.size() && head_[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (i + 2 < head_.size() && head_[i + 1] == '\r' && head_[i + 2] == '\n') {
            end = i + 3;
            break;
        }
    }
    if (end == std::string::npos) {
        if (head_.size() > kMaxHead) fail(headTooLongReason());
        return take;
    }
    // With 10 bytes held, 100 fed and the head ending at 60, the answer is 50; the resize drops
    // the other 50, which were not taken.
    size_t used = end - before;
    head_.resize(end);
    std::string head = std::move(head_);
    // Gathering starts afresh here, because after an interim answer the state is still Head and
    // the next head goes into the same buffer.
    head_.clear();
    parseHead(head);
    return used;
}

// Needs a head that ends with its empty line, as feedHead cuts it; eol is then always found.
// Members are set only once both the status line and the headers have been read without error.
bool ResponseReader::parseHead(std::string_view head) {
    size_t eol = head.find('\n');
    auto status = readStatusLine(chompCR(head.substr(0, eol)));
    if (!status) {
        fail(status.error().message());
        return false;
    }
    auto headers = readBodyHeaders(head.substr(eol + 1));
    if (!headers) {
        fail(headers.error().message());
        return false;
    }
    if (*status >= 100 && *status < 200) {
        if (*status == 101) {
            fail("the server switched protocols");
            return false;
        }
        return true;  // an interim answer: the real one follows
    }
    headDone_ = true;
    status_ = *status;
    state_ = State::Body;
    // These statuses carry no body whatever their headers announce, so they are tested before the
    // framing headers.
    if (status_ == 204 || status_ == 304) {
        framing_ = Framing::None;
        state_ = State::Done;
    } else if (headers->hasTransferEncoding) {
        // A coding other than chunked last leaves only the close to end the body.
        framing_ = headers->chunked ? Framing::Chunked : Framing::Close;
    } else if (headers->hasLength) {
        framing_ = Framing::Length;
        remaining_ = headers->length;
        // No body byte will come to trigger the end in feedBody, so an empty body is done at once.
        if (remaining_ == 0) state_ = State::Done;
    } else {
        framing_ = Framing::Close;
    }
    return true;
}

// Once Done, feed takes nothing more, so bytes after the head, such as a tunnel's, stay with the
// caller. In the other states the call has no effect.
void ResponseReader::stopAfterHead() {
    if (state_ == State::Body) state_ = State::Done;
}

bool ResponseReader::append(std::string_view bytes) {
    // body_ never grows past maxBody_, so the subtraction cannot wrap; adding the sizes instead
    // could.
    if (bytes.size() > maxBody_ - body_.size()) {
        fail(bodyTooLargeReason(maxBody_));
        return false;
    }
    try {
        body_.append(bytes);
    } catch (const std::bad_alloc&) {
        fail("out of memory while reading the answer");
        return false;
    }
    return true;
}

size_t ResponseReader::feedBody(std::string_view data) {
    switch (framing_) {
        case Framing::None:
            state_ = State::Done;
            return 0;
        case Framing::Length: {
            // An oversized length is refused here rather than in parseHead, so a caller that wants
            // only the status can still call stopAfterHead.
            if (remaining_ > maxBody_) {
                fail(bodyTooLargeReason(maxBody_));
                return 0;
            }
            // Reserves once, before the first body byte, and only after the length passed the cap,
            // so the announced number cannot ask for more than maxBody_.
            if (body_.empty() && body_.capacity() < remaining_) {
                try {
                    body_.reserve(static_cast<size_t>(remaining_));
                } catch (const std::bad_alloc&) {
                    fail("out of memory while reading the answer");
                    return 0;
                }
            }
            size_t take = static_cast<size_t>(std::min<unsigned long long>(remaining_, data.size()));
            if (!append(data.substr(0, take))) return take;
            remaining_ -= take;
            if (remaining_ == 0) state_ = State::Done;
            return take;
        }
        case Framing::Close:
            append(data);
            return data.size();
        case Framing::Chunked:
            return feedChunked(data);
    }
    return 0;
}

// Steps through Size, Data and DataEnd for each chunk, then Trailer after the chunk of size 0.
// chunkStep_, remaining_ and line_ carry over between calls, so a piece may end anywhere, even
// inside a size line.
size_t ResponseReader::feedChunked(std::string_view data) {
    constexpr size_t kMaxLine = 4096;
    size_t used = 0;
    while (used < data.size() && state_ == State::Body) {
        std::string_view rest = data.substr(used);
        if (chunkStep_ == ChunkStep::Data) {
            size_t take = static_cast<size_t>(std::min<unsigned long long>(remaining_, rest.size()));
            used += take;
            if (!append(rest.substr(0, take))) break;
            remaining_ -= take;
            if (remaining_ == 0) chunkStep_ = ChunkStep::DataEnd;
            continue;
        }
        // The other steps read one line at a time.
        size_t nl = rest.find('\n');
        size_t take = nl == std::string_view::npos ? rest.size() : nl + 1;
        // The limit counts the line end and what earlier calls gathered, so a line sent in small
        // pieces cannot grow without bound.
        if (line_.size() + take > kMaxLine) {
            fail("the answer's chunked body has a line longer than " + std::to_string(kMaxLine) + " bytes");
            break;
        }
        line_.append(rest.substr(0, take));
        used += take;
        if (nl == std::string_view::npos) break;
        std::string_view line = chompCR(std::string_view(line_).substr(0, line_.size() - 1));
        switch (chunkStep_) {
            case ChunkStep::Size: {
                size_t i = 0;
                unsigned long long size = 0;
                while (i < line.size() && velmo::ascii::isHexDigit(line[i])) {
                    // With the 16 MiB default the bound is 0x100001. "1000000" passes, since its
                    // first six digits give 0x100000; "10000000" stops before its eighth digit and
                    // is reported as too large through moreDigits.
                    if (size > (maxBody_ >> 4) + 1) break;  // already past any allowed size
                    size = size * 16 + static_cast<unsigned>(velmo::ascii::hexValue(line[i]));
                    ++i;
                }
                std::string_view after = trimOWS(line.substr(i));
                bool moreDigits = i < line.size() && velmo::ascii::isHexDigit(line[i]);
                // A size needs at least one digit, and only blanks or an extension after ';' may
                // follow it; the extension is ignored.
                if (i == 0 || moreDigits || (!after.empty() && after[0] != ';')) {
                    if (i > 0 && moreDigits) {
                        fail("the answer is too large: a chunk is longer than " + mebibytes(maxBody_));
                    } else {
                        fail("the answer's chunked body has a malformed chunk size");
                    }
                    break;
                }
                // Counts the chunks already stored, so an answer that would pass the cap is
                // refused before this chunk's data is read.
                if (size > maxBody_ - body_.size()) {
                    fail(bodyTooLargeReason(maxBody_));
                    break;
                }
                remaining_ = size;
                chunkStep_ = size == 0 ? ChunkStep::Trailer : ChunkStep::Data;
                break;
            }
            case ChunkStep::DataEnd:
                // The line end after a chunk's data must stand alone; other bytes before it mean
                // the size and the data disagree.
                if (!line.empty()) {
                    fail("the answer's chunked body has a chunk longer than its size");
                    break;
                }
                chunkStep_ = ChunkStep::Size;
                break;
            case ChunkStep::Trailer:
                // Trailer lines are counted with their line ends and then dropped, so trailer
                // headers never change the status or the body.
                trailerBytes_ += line_.size();
                if (line.empty()) {
                    state_ = State::Done;
                } else if (trailerBytes_ > kMaxHead) {
                    fail("the answer's trailer is longer than " + std::to_string(kMaxHead >> 10) + " KiB");
                }
                break;
            case ChunkStep::Data:
                break;
        }
        // Cleared only after the switch, because line is a view into line_.
        line_.clear();
    }
    return used;
}

// Judges what the close means for the state reached; an answer already Done or Failed keeps its
// outcome.
void ResponseReader::finish(bool closeConfirmed) {
    switch (state_) {
        case State::Head:
            fail(head_.empty() ? std::string(kNoAnswerReason)
                               : "the server closed the connection in the middle of the answer's head");
            break;
        case State::Body:
            // Without chunks or a length, a connection cut midway looks like a normal end, so only
            // a confirmed close counts as completion.
            if (framing_ == Framing::Close && !closeConfirmed) {
                fail(std::string(kUnconfirmedCloseReason));
            } else if (framing_ == Framing::Close || framing_ == Framing::None) {
                state_ = State::Done;
            } else if (framing_ == Framing::Length && remaining_ > maxBody_ - body_.size()) {
                // Reached when the close comes before feedBody has seen the length: the body is
                // then reported as too large, not as cut short.
                fail(bodyTooLargeReason(maxBody_));
            } else if (framing_ == Framing::Length) {
                // remaining_ counts down as body_ grows, so their sum is the announced length: 300
                // bytes read with 700 due reads "300 of 1000".
                fail(bodyCutShortReason(body_.size(), body_.size() + remaining_));
            } else {
                fail(std::string(kChunksCutShortReason));
            }
            break;
        case State::Done:
        case State::Failed:
            break;
    }
}

}  // namespace http
