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

// Another tester (a window or a runner, in this or another session) holds the reader.
inline QString ReaderInUseText() {
    return QStringLiteral("The Reader is in use by another tester, select another please !!!");
}

// A stop request came while the card has not answered yet; a second one ends at once.
inline QString ClosingWhenCardAnswersText() {
    return QStringLiteral(
        "Closing when the card answers or is taken out (a second Ctrl+C ends at once).");
}

}  // namespace qel
