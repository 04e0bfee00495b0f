// Results that hold nothing but success or an error, and handing a failure on.

#include <gtest/gtest.h>

#include <string>

#include "util/result.h"

namespace {

using velmo::Error;
using velmo::Result;

Result<void> failIf(bool fail, int& calls) {
    // Counted before the outcome is decided, so that a step that failed can be told from one that
    // never ran.
    ++calls;
    if (fail) return Error("disk full");
    return velmo::ok();
}

// Two steps; the second runs only when the first succeeded.
Result<void> twoSteps(bool failFirst, bool failSecond, int& calls) {
    // A failure returns from twoSteps here with its error unchanged, so the second step is skipped
    // and calls stays at 1.
    VELMO_TRY(failIf(failFirst, calls));
    // The wrapping form puts its text and a colon in front: disk full becomes failed to save: disk
    // full.
    VELMO_TRY_WRAP(failIf(failSecond, calls), "failed to save");
    return velmo::ok();
}

// A failure handed on from a function that yields a value.
Result<int> valueAfter(bool fail, int& calls) {
    // The failure comes from a Result<void> but leaves as a Result<int>, so only the error is
    // carried across.
    VELMO_TRY_WRAP(failIf(fail, calls), "no value");
    return 7;
}

TEST(ResultVoid, TrueOnSuccessLikeEveryResult) {
    Result<void> done = velmo::ok();
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(static_cast<bool>(done));
    EXPECT_TRUE(Result<void>{});

    Result<void> failed = Error("disk full");
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.error().message(), "disk full");
}

TEST(ResultVoid, TryHandsTheFirstFailureOnAndStops) {
    struct Case {
        bool failFirst, failSecond;
        const char* error;  // nullptr: success
        int calls;
    } cases[] = {
        {false, false, nullptr, 2},
        {true, false, "disk full", 1},
        {true, true, "disk full", 1},
        {false, true, "failed to save: disk full", 2},
    };
    for (const auto& c : cases) {
        int calls = 0;
        auto r = twoSteps(c.failFirst, c.failSecond, calls);
        SCOPED_TRACE(testing::Message() << c.failFirst << c.failSecond);
        EXPECT_EQ(calls, c.calls);
        // Must stop the test on a mismatch: an unexpected failure would otherwise reach the
        // comparison below with a null expected text.
        ASSERT_EQ(r.ok(), c.error == nullptr);
        if (!r) {
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
}

TEST(ResultVoid, TryWorksInAFunctionThatYieldsAValue) {
    int calls = 0;
    auto got = valueAfter(false, calls);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 7);
    auto failed = valueAfter(true, calls);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "no value: disk full");
    // The counter is not reset between the two calls, and each adds one, failing or not.
    EXPECT_EQ(calls, 2);
}

}  // namespace
