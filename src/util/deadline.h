#pragma once
// The one deadline of a bounded wait: an HTTP request from the name lookup to
// the last body byte, or a child process from its start to its end. Every
// wait is for the time that is left, so a peer that trickles bytes cannot
// stretch it. Pure <chrono>, so both systems' halves use the same one.

#include <algorithm>
#include <chrono>
#include <string>

namespace velmo {

// Milliseconds until t, rounded up so that a wait never spins at the end,
// at least 0 and at most 2^30, which every system's wait takes.
inline int msUntil(std::chrono::steady_clock::time_point t) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(int seconds) : seconds_(seconds), end_(Clock::now() + std::chrono::seconds(seconds)) {}
    Clock::time_point end() const { return end_; }
    // Milliseconds left (msUntil the end).
    int leftMs() const { return msUntil(end_); }
    bool passed() const { return Clock::now() >= end_; }
    // "timed out after 60 s", as every message of a passed deadline says it.
    std::string reason() const { return "timed out after " + std::to_string(seconds_) + " s"; }

private:
    int seconds_;
    Clock::time_point end_;
};

}  // namespace velmo
