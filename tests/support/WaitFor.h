// Waiting for a condition in a GoogleTest case: the event loop runs (timers, queued calls,
// repaints) until the condition holds or the time is up, and a failure says what was
// awaited and, for a value, what it was last.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>

namespace qel::test {

// As long as QtTest's own waits.
inline constexpr int kWaitMs = 5000;

inline ::testing::AssertionResult waitFor(const char* what, const std::function<bool()>& done,
                                          int timeoutMs = kWaitMs) {
    if (QTest::qWaitFor(done, timeoutMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << what << " within " << timeoutMs << " ms";
}

// Until `actual()` equals `expected`.
template <typename Actual, typename Expected>
::testing::AssertionResult waitForEqual(const char* what, Actual&& actual, const Expected& expected,
                                        int timeoutMs = kWaitMs) {
    auto result = waitFor(
        what, [&] { return actual() == expected; }, timeoutMs);
    if (!result) {
        result << ": it is " << ::testing::PrintToString(actual()) << ", not "
               << ::testing::PrintToString(expected);
    }
    return result;
}

}  // namespace qel::test
