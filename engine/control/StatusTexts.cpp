/*
 * Turns the card cycle's status and the save notes into the texts the user is shown. The return
 * after each switch gives empty text for any value that no case names.
 */
#include "control/StatusTexts.h"

#include <QDir>

#include "results/LoopSettings.h"
#include "results/SessionRecord.h"

namespace qel {

QString StatusText(const CycleStatus& status) {
    switch (status.state) {
        // None gives an empty string, the same as a value that no case names.
        case CycleState::None:
            return QString();
        case CycleState::ReaderNotSupported:
            return QStringLiteral("The Reader is not support, select another please !!!");
        case CycleState::ReaderInUse:
            return QStringLiteral(
                "The Reader is in use by another tester, select another please !!!");
        case CycleState::NoReaderFound:
            return QStringLiteral("Can not Found Smartcard Reader.");
        case CycleState::WaitingForCard:
            return QStringLiteral("Card is not exist. Insert card please !!!");
        case CycleState::CountingDown:
            // CountingDown is the only state whose text depends on data: SecondsText formats
            // status.seconds.
            return SecondsText(status.seconds);
        case CycleState::RemoveCard:
            return QStringLiteral("Remove the card please !!!");
        case CycleState::DetectingCard:
            return QStringLiteral("Detecting Card .......");
        case CycleState::PowerUpFailed:
            return QStringLiteral("Initial Reader Failed. Select reader again please.");
        case CycleState::ServiceLost:
            return QStringLiteral(
                "PC/SC service lost. Press Reload to reconnect once it runs again.");
        case CycleState::ResultNotSaved:
            return QStringLiteral(
                "Test result NOT saved. Press Save Result first, then Reload or select the "
                "reader.");
        case CycleState::ClosingWhenCardAnswers:
            return QStringLiteral(
                "Closing when the card answers or is taken out (a second Ctrl+C ends at once).");
        case CycleState::PinRefused:
            return QStringLiteral("PIN refused by the card: take it out");
        case CycleState::Testing:
            return QStringLiteral("Testing Card .......");
        case CycleState::ServiceNotBack:
            return QStringLiteral(
                "PC/SC service not running yet. Press Reload again once it runs.");
        case CycleState::AwaitingCardAnswer:
            return QStringLiteral(
                "Waiting for the card to answer (take it out to give up) .......");
    }
    return QString();
}

QString SaveNoteText(const SaveNote& note) {
    switch (note.kind) {
        // Only AlreadySaved uses note.file; this text names no file.
        case SaveNote::Kind::NothingToSave:
            return QStringLiteral("Nothing to save: the log is empty. No file written.");
        case SaveNote::Kind::AlreadySaved:
            // Named as the session record names it: the bare name in the working folder.
            return QStringLiteral("The log is unchanged since it was saved as %1. No new file.")
                .arg(RecordedFileName(QDir::currentPath(), note.file));
    }
    return QString();
}

}  // namespace qel
