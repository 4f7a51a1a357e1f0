/*
 * Sets a flag on SIGTERM and SIGINT and lets them through only inside ppoll's temporary mask, so
 * wait can be interrupted without a race. SIGPIPE is ignored, so writing to a closed socket fails
 * with an error instead of ending the process.
 */
#include "SignalGate.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>

namespace qel::vcard {
namespace {

volatile std::sig_atomic_t gStop = 0;
sigset_t gWaitMask;

extern "C" void onStopSignal(int) {
    gStop = 1;
}

}  // namespace

SignalGate::SignalGate() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // gWaitMask receives the mask in force before this call and then loses the two stop signals,
    // so ppoll runs with them unblocked.
    sigprocmask(SIG_BLOCK, &stopSignals, &gWaitMask);
    sigdelset(&gWaitMask, SIGTERM);
    sigdelset(&gWaitMask, SIGINT);
}

SignalGate::Wake SignalGate::wait(int fd, std::chrono::milliseconds timeout) const {
    if (gStop) return Wake::Stop;
    pollfd entry{fd, POLLIN, 0};
    timespec limit{};
    const timespec* limitPtr = nullptr;
    if (timeout.count() >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
        // Example: 1500 ms becomes 1 s and 500000000 ns.
        limit.tv_nsec = static_cast<long>(timeout.count() % 1000) * 1'000'000L;
        limitPtr = &limit;
    }
    const int ready = ppoll(&entry, fd < 0 ? 0 : 1, limitPtr, &gWaitMask);
    if (gStop) return Wake::Stop;
    if (ready > 0) return Wake::Ready;
    if (ready == 0) return Wake::Timeout;
    // An interruption by some other signal counts as a time-out.
    return errno == EINTR ? Wake::Timeout : Wake::Error;
}

}  // namespace qel::vcard
