#pragma once

#include <QString>
#include <array>

namespace qel {

// The exit statuses of qel-bench-run, which scripts read: the one place they are written.
// One reader's run and a run of several readers end by the same table and precedence.
enum ExitStatus : int {
    kExitAllPassed = 0,          // every card passed (also when none was tested)
    kExitLibraryNotOpened = 1,   // the PC/SC library could not be opened, or not again
    kExitBadOption = 2,          // a bad option or setting, or output that was lost
    kExitCardFailed = 3,         // at least one card FAILED
    kExitNoSupportedReader = 4,  // no supported reader, or none of the readers asked for
    kExitReaderInUse = 5,        // the reader is in use by another tester
    kExitInterrupted = 6,        // ended by a signal before --cards N, or a reader's child
                                 // ended by a signal
};

// When several things went wrong, the status that tells a script most about what to mend
// wins, the run's own setup and output first (results that went nowhere are worth least),
// then the bench (service, reader), then the run cut short, then the cards:
//   2 > 1 > 5 > 4 > 6 > 3 > 0
inline constexpr std::array<int, 7> kExitPrecedence{
    kExitBadOption,   kExitLibraryNotOpened, kExitReaderInUse, kExitNoSupportedReader,
    kExitInterrupted, kExitCardFailed,       kExitAllPassed};

// The one of the two statuses that comes first in kExitPrecedence; a status not in the
// table comes before all of them.
constexpr int WorseExitStatus(int a, int b) {
    const auto rank = [](int status) {
        for (std::size_t i = 0; i < kExitPrecedence.size(); ++i) {
            if (kExitPrecedence[i] == status) return static_cast<int>(i);
        }
        return -1;
    };
    return rank(b) < rank(a) ? b : a;
}

inline constexpr const char* kRunnerName = "qel-bench-run";

// The stderr line that goes with each status but 0 (and 2, which the option, setting or
// output names itself), each starting with the program's name. `detail` is the Return
// code name for 1, "<failed> of <cards>" is built for 3, the reader asked for (or empty)
// for 4, the reader's full name for 5 and the cards tested and asked for for 6.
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
inline QString InterruptedMessage(int cards, int askedFor) {
    return QStringLiteral("%1: ended by a signal after %2 of %3 cards.")
        .arg(QString::fromLatin1(kRunnerName))
        .arg(cards)
        .arg(askedFor);
}
inline QString ReaderSignalledMessage(const QString& fullName, int signalNumber) {
    return QStringLiteral("%1: reader '%2' ended by signal %3.")
        .arg(QString::fromLatin1(kRunnerName), fullName)
        .arg(signalNumber);
}

}  // namespace qel
