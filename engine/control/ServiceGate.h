#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "results/ReturnCodeText.h"

namespace qel {

// Every call the engine makes into the PC/SC library goes through here. The call runs on a
// thread of its own while the engine's thread waits for it, and the wait can end without
// the call: a card that stops answering blocks a transmit for good on a reader without a
// time limit (the virtual one has none), and nothing in the service cancels a transmit in
// progress. The engine's thread stays free to honour a stop request and the card's time
// limit. A call it stops waiting for gives kCallTimedOut (the card's time limit) or
// kCallInterrupted (a stop). Calls run one at a time, in order: a call given up must return before
// the next one starts, since the service serializes them anyway.
class ServiceGate {
  public:
    using Clock = std::chrono::steady_clock;

    enum class OnStop {
        // A window: the operator sees that it closes once the card answers or is pulled; a
        // second signal ends the process at once.
        WaitForCall,
        // A runner: the call in progress is given up after a grace period.
        GiveUpCall,
    };

    struct Settings {
        OnStop onStop = OnStop::WaitForCall;
        // Readable while a stop request is pending (the shutdown signals' pipe), or -1.
        int stopFd = -1;
        std::chrono::milliseconds grace{1000};
        // Told once when a stop request finds a call in progress.
        std::function<void()> stopWhileBusy;
        // Told `true` about every kHangTick while a call has not returned, and `false` once
        // when that call has returned or been given up: a front end whose thread is held
        // meanwhile shows where it stands and hears a close request.
        std::function<void(bool hangs)> callHangs;
    };

    static constexpr std::chrono::milliseconds kHangTick{250};

    ServiceGate();
    explicit ServiceGate(Settings settings);
    ~ServiceGate();
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    void configure(Settings settings);

    // A call outside a card's test: waits for it as long as it takes, unless a stop given up
    // on it.
    int32_t call(const std::function<int32_t()>& body);
    // A command to the card under test: ends at the card's time limit too.
    int32_t cardCommand(const std::function<int32_t()>& body);

    // The moment the card under test runs out of time; none for no limit.
    void setCardDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
    // A stop was requested some other way than the signal pipe (or after the pipe was read).
    void requestStop();
    // A call that was given up may still be running in the service.
    bool callGivenUp() const;

  private:
    struct Worker;
    int32_t run(const std::function<int32_t()>& body, std::optional<Clock::time_point> deadline);
    // Waits until the worker is idle, or until `until`, or a stop's grace is over (for a
    // call asked for after the stop, never sooner than a short wait from `submitted`);
    // false when the worker is still busy then.
    bool waitIdle(std::optional<Clock::time_point> until,
                  std::optional<Clock::time_point> submitted);
    void noticeStop();
    std::optional<Clock::time_point> stopLimit() const;

    Settings settings_;
    std::shared_ptr<Worker> worker_;
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> stopSince_;
    bool toldStopWhileBusy_ = false;
};

}  // namespace qel
