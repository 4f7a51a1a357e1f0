#pragma once

#include <QString>

namespace qel {

// The exit statuses of qel-bench-run, which scripts read: the one place they are written.
enum ExitStatus : int {
    kExitAllPassed = 0,          // every card passed (also when none was tested)
    kExitLibraryNotOpened = 1,   // the PC/SC library could not be opened
    kExitBadOption = 2,          // a bad option on the command line or an unusable setting
    kExitCardFailed = 3,         // at least one card FAILED
    kExitNoSupportedReader = 4,  // no supported reader, or none of the readers asked for
    kExitReaderInUse = 5,        // another tester holds the reader
};

inline constexpr const char* kRunnerName = "qel-bench-run";

// The stderr line that goes with each status but 0 (and 2, which the option or setting
// names itself), each starting with the program's name. `detail` is the Return code name
// for 1, "<failed> of <cards>" is built for 3, and the reader asked for (or empty) for 4.
inline QString LibraryNotOpenedMessage(const QString& returnCodeName) {
    return QStringLiteral("%1: the PC/SC library could not be opened (%2).")
        .arg(QString::fromLatin1(kRunnerName), returnCodeName);
}
inline QString CardsFailedMessage(int failed, int cards) {
    return QStringLiteral("%1: %2 of %3 cards FAILED.")
        .arg(QString::fromLatin1(kRunnerName))
        .arg(failed)
        .arg(cards);
}
inline QString NoSupportedReaderMessage(const QString& askedFor) {
    if (askedFor.isEmpty()) {
        return QStringLiteral("%1: no supported reader.").arg(QString::fromLatin1(kRunnerName));
    }
    return QStringLiteral("%1: no supported reader '%2'.")
        .arg(QString::fromLatin1(kRunnerName), askedFor);
}

inline QString ReaderInUseMessage(const QString& fullName) {
    return QStringLiteral("%1: reader '%2' is in use by another tester.")
        .arg(QString::fromLatin1(kRunnerName), fullName);
}

}  // namespace qel
