#include "control/ServiceGate.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qel {

namespace {

// A call asked for after a stop still gets this long before it is given up, so that the
// orderly end (releasing the connection, closing the library) runs whenever it can.
constexpr std::chrono::milliseconds kLeastWaitAfterStop{200};

int MillisecondsUntil(std::optional<ServiceGate::Clock::time_point> until) {
    if (!until) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*until - ServiceGate::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

std::optional<ServiceGate::Clock::time_point> Earlier(
    std::optional<ServiceGate::Clock::time_point> a,
    std::optional<ServiceGate::Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Spinning for the other side of a hand-off beats a sleeping thread's wake-up only while a
// core is free. Once a turn shows that other threads wanted the core (giving it away took
// long), both sides sleep at once for this many hand-offs before they try again: on a busy
// machine each turn given away costs a whole time slice, ten times the call itself.
constexpr int kCallsWithoutSpin = 200;

// Spins, giving the core away at each turn, until `done` holds or a short while has passed;
// false when a turn came back late, which tells that the cores are busy.
template <class Done>
bool SpinUntil(Done&& done, std::atomic<int>& callsWithoutSpin) {
    constexpr std::chrono::microseconds kSpin{300};
    constexpr std::chrono::microseconds kLateTurn{500};
    if (callsWithoutSpin.load(std::memory_order_relaxed) > 0) {
        callsWithoutSpin.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    auto now = std::chrono::steady_clock::now();
    const auto until = now + kSpin;
    while (!done() && now < until) {
        std::this_thread::yield();
        const auto turnEnd = std::chrono::steady_clock::now();
        if (turnEnd - now > kLateTurn) {
            callsWithoutSpin.store(kCallsWithoutSpin, std::memory_order_relaxed);
            return false;
        }
        now = turnEnd;
    }
    return true;
}

}  // namespace

// Shared with its thread, which outlives the gate when a call that was given up still runs.
struct ServiceGate::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<int32_t()> job;
    // Written under the lock; atomic so that a spinning thread may read them without it.
    std::atomic<bool> hasJob{false};
    std::atomic<bool> busy{false};
    // Hand-offs left in which neither side spins (see SpinUntil).
    std::atomic<int> callsWithoutSpin{0};
    // Set, under the lock, while the waiting thread sleeps in poll(): only then is it worth
    // the system call that wakes it.
    bool waiterSleeps = false;
    bool quit = false;
    int32_t result = 0;
    // Counts finished calls, so that the waiting thread can sleep in poll() beside the stop
    // pipe.
    int doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread thread;

    ~Worker() {
        if (doneFd >= 0) close(doneFd);
    }

    static void loop(const std::shared_ptr<Worker>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            if (!self->hasJob && !self->quit) {
                // The engine's next call follows the last one within microseconds: a short
                // spin saves the wake-up of a sleeping thread, which costs more than the call.
                lock.unlock();
                SpinUntil([&] { return self->hasJob.load(std::memory_order_acquire); },
                          self->callsWithoutSpin);
                lock.lock();
            }
            self->wake.wait(lock, [&] { return self->hasJob || self->quit; });
            if (!self->hasJob) return;
            std::function<int32_t()> job = std::move(self->job);
            self->hasJob = false;
            lock.unlock();
            const int32_t result = job();
            job = nullptr;  // what it holds goes before the caller is told
            lock.lock();
            self->result = result;
            self->busy = false;
            if (self->waiterSleeps) {
                const uint64_t one = 1;
                (void)!write(self->doneFd, &one, sizeof one);
            }
        }
    }
};

ServiceGate::ServiceGate() : ServiceGate(Settings{}) {}

ServiceGate::ServiceGate(Settings settings) : settings_(std::move(settings)) {}

ServiceGate::~ServiceGate() {
    if (!worker_) return;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->quit = true;
    }
    worker_->wake.notify_one();
    if (callGivenUp()) {
        // It ends when the service answers; the process may end first.
        worker_->thread.detach();
    } else {
        worker_->thread.join();
    }
}

void ServiceGate::configure(Settings settings) {
    settings_ = std::move(settings);
}

int32_t ServiceGate::call(const std::function<int32_t()>& body) {
    return run(body, std::nullopt);
}

int32_t ServiceGate::cardCommand(const std::function<int32_t()>& body) {
    return run(body, deadline_);
}

void ServiceGate::requestStop() {
    if (!stopSince_) stopSince_ = Clock::now();
}

bool ServiceGate::callGivenUp() const {
    if (!worker_) return false;
    std::lock_guard lock(worker_->mutex);
    return worker_->busy;
}

void ServiceGate::noticeStop() {
    requestStop();
    if (toldStopWhileBusy_ || !settings_.stopWhileBusy) return;
    toldStopWhileBusy_ = true;
    settings_.stopWhileBusy();
}

std::optional<ServiceGate::Clock::time_point> ServiceGate::stopLimit() const {
    if (!stopSince_ || settings_.onStop != OnStop::GiveUpCall) return std::nullopt;
    return *stopSince_ + settings_.grace;
}

bool ServiceGate::waitIdle(std::optional<Clock::time_point> until,
                           std::optional<Clock::time_point> submitted) {
    // Most calls return within a fraction of a millisecond: spinning that long answers
    // sooner than sleeping in poll() and being woken.
    SpinUntil([&] { return !worker_->busy.load(std::memory_order_acquire); },
              worker_->callsWithoutSpin);
    // Whoever was told that the call hangs is told when the wait is over, however it ends.
    struct HangNotice {
        const std::function<void(bool)>& tell;
        bool told = false;
        ~HangNotice() {
            if (told) tell(false);
        }
    } hang{settings_.callHangs};
    for (;;) {
        std::optional<Clock::time_point> stop = stopLimit();
        if (stop && submitted) stop = std::max(*stop, *submitted + kLeastWaitAfterStop);
        const std::optional<Clock::time_point> limit = Earlier(until, stop);
        {
            std::lock_guard lock(worker_->mutex);
            if (!worker_->busy) return true;
            if (limit && Clock::now() >= *limit) return false;
            worker_->waiterSleeps = true;
        }
        const std::optional<Clock::time_point> wake =
            hang.tell ? Earlier(limit, Clock::now() + kHangTick) : limit;
        std::array<pollfd, 2> fds{{{worker_->doneFd, POLLIN, 0}, {settings_.stopFd, POLLIN, 0}}};
        const nfds_t count = settings_.stopFd >= 0 && !stopSince_ ? 2 : 1;
        const int ready = poll(fds.data(), count, MillisecondsUntil(wake));
        {
            std::lock_guard lock(worker_->mutex);
            worker_->waiterSleeps = false;
        }
        if (ready == 0 && hang.tell && worker_->busy.load(std::memory_order_acquire) &&
            (!limit || Clock::now() < *limit)) {
            hang.told = true;
            hang.tell(true);
            continue;
        }
        if (ready < 0 && errno != EINTR) return false;
        if ((fds[0].revents & POLLIN) != 0) {
            uint64_t finished = 0;
            (void)!read(worker_->doneFd, &finished, sizeof finished);
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) noticeStop();
    }
}

int32_t ServiceGate::run(const std::function<int32_t()>& body,
                         std::optional<Clock::time_point> deadline) {
    if (!worker_) {
        worker_ = std::make_shared<Worker>();
        worker_->thread = std::thread(&Worker::loop, worker_);
    }
    const auto givenUp = [this] { return stopSince_ ? kCallInterrupted : kCallTimedOut; };
    const Clock::time_point entered = Clock::now();
    // A call given up before must end first.
    if (!waitIdle(deadline, entered)) return givenUp();
    if (deadline && Clock::now() >= *deadline) return kCallTimedOut;

    {
        std::lock_guard lock(worker_->mutex);
        worker_->job = body;
        worker_->hasJob = true;
        worker_->busy = true;
    }
    worker_->wake.notify_one();
    if (!waitIdle(deadline, entered)) return givenUp();
    std::lock_guard lock(worker_->mutex);
    return worker_->result;
}

}  // namespace qel
