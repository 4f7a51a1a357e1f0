// The gate's waits: a call that returns passes its code through; the card's time limit,
// a stop given up on, and a stop waited out each end the wait as their policy says, and a
// call given up holds back the next one until it returns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <vector>

#include "control/ServiceGate.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// A call that blocks until released, as a transmit to a card that does not answer.
class HeldCall {
  public:
    std::function<int32_t()> body() {
        return [this] {
            started_ = true;
            release_.get_future().wait();
            return 7;
        };
    }
    void release() { release_.set_value(); }
    bool started() const { return started_; }

  private:
    std::promise<void> release_;
    std::atomic<bool> started_{false};
};

class StopPipe {
  public:
    StopPipe() { EXPECT_EQ(pipe(fds_.data()), 0); }
    ~StopPipe() {
        for (int fd : fds_) close(fd);
    }
    int readEnd() const { return fds_[0]; }
    void signal() { EXPECT_EQ(write(fds_[1], "x", 1), 1); }

  private:
    std::array<int, 2> fds_{-1, -1};
};

TEST(ServiceGate, PassesACallsCodeThrough) {
    ServiceGate gate;
    EXPECT_EQ(gate.call([] { return 42; }), 42);
    EXPECT_EQ(gate.cardCommand([] { return 0; }), 0);
    EXPECT_FALSE(gate.callGivenUp());
}

TEST(ServiceGate, TheCardsTimeLimitGivesUpACommandAndHoldsTheNextCallBack) {
    ServiceGate gate;
    HeldCall held;
    gate.setCardDeadline(ServiceGate::Clock::now() + 100ms);
    EXPECT_EQ(gate.cardCommand(held.body()), kCallTimedOut);
    EXPECT_TRUE(held.started());
    EXPECT_TRUE(gate.callGivenUp());
    // Past the limit nothing more is sent to the card.
    bool sent = false;
    EXPECT_EQ(gate.cardCommand([&] { return sent = true, 0; }), kCallTimedOut);
    EXPECT_FALSE(sent);

    // Any other call waits for the one given up, then runs.
    gate.setCardDeadline(std::nullopt);
    auto later = std::async(std::launch::async, [&] { return gate.call([] { return 3; }); });
    EXPECT_EQ(later.wait_for(200ms), std::future_status::timeout);
    held.release();
    EXPECT_EQ(later.get(), 3);
    EXPECT_FALSE(gate.callGivenUp());
}

// The waiting thread is told, on itself, while a call hangs, and once when it is over; a
// call that returns at once tells nothing.
TEST(ServiceGate, ACallThatHangsIsToldWhileItLastsAndOnceWhenItIsOver) {
    std::vector<bool> told;
    HeldCall held;
    ServiceGate::Settings settings;
    settings.callHangs = [&](bool hangs) {
        told.push_back(hangs);
        if (told.size() == 3) held.release();
    };
    ServiceGate gate(std::move(settings));
    EXPECT_EQ(gate.call([] { return 5; }), 5);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(gate.cardCommand(held.body()), 7);
    ASSERT_GE(told.size(), 4U);
    EXPECT_EQ(std::count(told.begin(), told.end(), false), 1);
    EXPECT_FALSE(told.back());
}

TEST(ServiceGate, AStopGivesUpACallAfterTheGraceWhenTheFrontEndSaysSo) {
    StopPipe stop;
    ServiceGate gate({.onStop = ServiceGate::OnStop::GiveUpCall,
                      .stopFd = stop.readEnd(),
                      .grace = 100ms,
                      .stopWhileBusy = {},
                      .callHangs = {}});
    HeldCall held;
    auto result = std::async(std::launch::async, [&] { return gate.cardCommand(held.body()); });
    while (!held.started()) std::this_thread::sleep_for(1ms);
    stop.signal();
    EXPECT_EQ(result.get(), kCallInterrupted);
    // The orderly end's calls no longer wait for the card either.
    EXPECT_EQ(gate.call([] { return 0; }), kCallInterrupted);
    held.release();
    EXPECT_EQ(gate.call([] { return 5; }), 5);
}

TEST(ServiceGate, AStopWaitsForTheCallAndSaysSoOnceWhenTheFrontEndSaysSo) {
    StopPipe stop;
    int told = 0;
    ServiceGate gate({.onStop = ServiceGate::OnStop::WaitForCall,
                      .stopFd = stop.readEnd(),
                      .grace = 10ms,
                      .stopWhileBusy = [&] { ++told; },
                      .callHangs = {}});
    HeldCall held;
    auto result = std::async(std::launch::async, [&] { return gate.cardCommand(held.body()); });
    while (!held.started()) std::this_thread::sleep_for(1ms);
    stop.signal();
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout);
    held.release();
    EXPECT_EQ(result.get(), 7);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(gate.call([] { return 1; }), 1);
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace qel
