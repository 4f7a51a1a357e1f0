#pragma once

#include <QString>

namespace qel {

// Where the card cycle stands, as the status line shows it. A front end tells the operator
// in its own words (the window through StatusText) and acts on the state, never on a text.
enum class CycleState {
    None,                    // the line is empty: nothing has been chosen yet, or a reload
    ReaderNotSupported,      // the chosen entry is of no supported reader
    ReaderInUse,             // another tester holds the chosen reader
    NoReaderFound,           // the listing found no reader
    WaitingForCard,          // a reader is chosen and no card has been seen yet
    CountingDown,            // a card is in: seconds before (or during) its test
    RemoveCard,              // the card is done and still in the reader
    DetectingCard,           // the card was taken out: the next one is awaited
    PowerUpFailed,           // the card could not be powered up; the reader is chosen again
    ServiceLost,             // the PC/SC service has gone; only a reload reaches it again
    ResultNotSaved,          // an automatic save failed; the log waits for a save by hand
    ClosingWhenCardAnswers,  // a stop came while the card has not answered yet
    PinRefused,              // the card refused the PIN: it is not tested again until it is out
    Testing,                 // the card's test runs: its script, its non-stop rounds, a PSE loop
    ServiceNotBack,          // a reload found no service yet; another reload tries again
    AwaitingCardAnswer,      // a command to the card has not been answered for a while
};

// Every state, for a front end's table and its tests.
inline constexpr CycleState kCycleStates[] = {
    CycleState::None,           CycleState::ReaderNotSupported,
    CycleState::ReaderInUse,    CycleState::NoReaderFound,
    CycleState::WaitingForCard, CycleState::CountingDown,
    CycleState::RemoveCard,     CycleState::DetectingCard,
    CycleState::PowerUpFailed,  CycleState::ServiceLost,
    CycleState::ResultNotSaved, CycleState::ClosingWhenCardAnswers,
    CycleState::PinRefused,     CycleState::Testing,
    CycleState::ServiceNotBack, CycleState::AwaitingCardAnswer,
};

struct CycleStatus {
    CycleState state = CycleState::None;
    // Seconds left, for CountingDown only.
    int seconds = 0;

    friend bool operator==(const CycleStatus&, const CycleStatus&) = default;
};

// A save that wrote no file, though nothing went wrong: the operator is told why, on the
// status line, until the cycle moves on.
struct SaveNote {
    enum class Kind {
        NothingToSave,  // the log is empty
        AlreadySaved,   // the log has not changed since it was written to `file`
    };
    Kind kind = Kind::NothingToSave;
    QString file;

    friend bool operator==(const SaveNote&, const SaveNote&) = default;
};

}  // namespace qel
