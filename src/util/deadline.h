#pragma once
// The one deadline of a request on POSIX, from the name lookup to the last
// body byte: every wait is for the time that is left, so a server that
// trickles bytes cannot stretch it.

#include <algorithm>
#include <chrono>
#include <string>

namespace platform::posix {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(int seconds) : seconds_(seconds), end_(Clock::now() + std::chrono::seconds(seconds)) {}
    Clock::time_point end() const { return end_; }
    // Milliseconds left, rounded up so that poll() never spins at the end.
    int leftMs() const {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    bool passed() const { return Clock::now() >= end_; }
    std::string reason() const { return "timed out after " + std::to_string(seconds_) + " s"; }

private:
    int seconds_;
    Clock::time_point end_;
};

}  // namespace platform::posix
