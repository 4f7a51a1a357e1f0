#pragma once

#include <QString>

namespace qel {

// Status lines of situations that leave the cycle stopped until the operator acts.

// The listing failed on the open context: the service has gone (or restarted), and only a
// new context, which Reload opens, reaches it again.
inline QString ServiceLostText() {
    return QStringLiteral("PC/SC service lost. Press Reload to reconnect once it runs again.");
}

// An automatic save failed: the log is kept until the operator saves it by hand.
inline QString ResultNotSavedText() {
    return QStringLiteral(
        "Test result NOT saved. Press Save Result first, then Reload or select the reader.");
}

}  // namespace qel
