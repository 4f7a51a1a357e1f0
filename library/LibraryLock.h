// The one lock of the library: it guards the trace file with its switch and the table of
// the service's entry points. It is never held across a call into the service, so a
// transmit that waits for a slow card holds up no other thread.
#pragma once

#include <mutex>

namespace xbr {

inline std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace xbr
