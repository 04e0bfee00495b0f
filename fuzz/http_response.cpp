// The HTTP answer reader, fed the input in pieces whose sizes come from the
// first byte, so that every boundary inside heads, chunk lines and bodies is
// crossed. A small body cap lets the limits be reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t step = data[0] % 17 + 1;
    std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);
    http::ResponseReader reader(4096);
    using State = http::ResponseReader::State;
    std::size_t at = 0;
    bool stopAfterHead = (data[0] & 0x80) != 0;
    while (at < wire.size()) {
        std::string_view piece = wire.substr(at, step);
        bool hadHead = reader.headComplete();
        std::size_t used = reader.feed(piece);
        if (used > piece.size()) std::abort();
        if (!hadHead && reader.headComplete() && stopAfterHead) reader.stopAfterHead();
        if (used == 0 && (reader.state() == State::Done || reader.state() == State::Failed)) break;
        if (used == 0 && reader.state() == State::Body) {
            // Only an answer whose head just finished may take nothing.
            if (!reader.headComplete()) std::abort();
        }
        at += used;
    }
    reader.finish();
    if (reader.state() != State::Done && reader.state() != State::Failed) std::abort();
    if (reader.state() == State::Done && !reader.headComplete()) std::abort();
    if (reader.state() == State::Failed && reader.error().empty()) std::abort();
    if (reader.body().size() > 4096) std::abort();
    return 0;
}
