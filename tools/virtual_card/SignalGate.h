// SIGTERM and SIGINT end the card cleanly. They stay blocked except inside wait(), which
// unblocks them atomically with the wait itself, so a signal arriving between the check
// and the wait cannot be lost while the card sits idle.
#ifndef QEL_VCARD_SIGNAL_GATE_H
#define QEL_VCARD_SIGNAL_GATE_H

#include <chrono>

namespace qel::vcard {

class SignalGate {
  public:
    enum class Wake { Ready, Timeout, Stop, Error };

    SignalGate();

    // Until fd is readable (fd -1: only the time-out counts) or a stop signal arrives.
    // A negative time-out waits without end.
    Wake wait(int fd, std::chrono::milliseconds timeout) const;
};

}  // namespace qel::vcard

#endif
