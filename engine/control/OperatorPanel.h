#pragma once

#include <QString>

#include "control/CycleState.h"
#include "results/Verdict.h"

namespace qel {

// Everything the test logic reads from or shows to the operator, without naming a widget.
// The main window implements it over its controls; tests and any other front end implement
// it over plain values. The logic only writes what it shows and reads the settings at the
// moment it uses them, so a front end keeps no state for it beyond its own controls.
class OperatorPanel {
  public:
    virtual ~OperatorPanel() = default;

    // ---- What the operator is shown --------------------------------------------------

    // The status line: each state replaces the whole line. The window shows it in the
    // words of StatusText.
    virtual void setCycleStatus(const CycleStatus& status) = 0;
    // A save wrote no file (see SaveNote). The window shows it on the status line until the
    // cycle's state changes; a front end that never saves by hand may let it pass.
    virtual void showSaveNote(const SaveNote& note) { (void)note; }
    // The verdict field, emptied (Verdict::None) between cards. The window shows "PASS" in
    // red and "FAILED" in navy.
    virtual void setVerdict(Verdict verdict) = 0;
    // Elapsed seconds of the last good repetition; empty between cards.
    virtual void setPerformanceText(const QString& text) = 0;
    // The auto-reload countdown ("<n> Sec", or empty) and whether its row is shown.
    virtual void setDecTimeText(const QString& text) = 0;
    virtual void setCountdownRowVisible(bool visible) = 0;

    // Called after each repetition of a non-stop run, which keeps the event loop busy for as
    // long as the card passes: shows the verdict, the time and the log as they stand, a few
    // times a second. Painting after every repetition would cost more than the card does.
    virtual void repaintResults() = 0;
    // An event routine that the event loop called has returned, before its error report if
    // it raised one: whatever the panel shows lazily must show everything up to now.
    virtual void eventHandled() {}
    // A call into the service has not returned for a while (true, told again about every
    // quarter second while it lasts; a card that stops answering holds it for good), or has
    // returned after all (false). The test logic waits meanwhile; a front end on the same
    // thread shows where it stands (AwaitingCardAnswer) and may hear a close request then.
    virtual void callHangs(bool hangs) { (void)hangs; }

    // ---- The reader list -------------------------------------------------------------

    // An entry shows `text`; `fullName`, the reader's whole PC/SC name, tells entries of the
    // same text apart (the window shows it as the entry's hint).
    virtual void clearReaderItems() = 0;
    virtual void addReaderItem(const QString& text, const QString& fullName) = 0;
    virtual void setReaderSelectedIndex(int index) = 0;  // raises no change event
    virtual int readerSelectedIndex() const = 0;         // -1 for none
    virtual QString readerText() const = 0;              // what the list's text line shows

    // ---- Operator settings, read at the moment of use --------------------------------

    virtual QString waitTimeText() const = 0;         // count-down seconds before a run
    virtual QString autoReloadDelayText() const = 0;  // seconds before an auto reload
    virtual QString loopCountText() const = 0;        // repetitions of the record commands
    // Replaces an out-of-range loop count; the front end raises its change event again.
    virtual void setLoopCountText(const QString& text) = 0;
    virtual bool autoReloadChecked() const = 0;
    virtual bool autoSaveChecked() const = 0;
    virtual bool loopNonStopChecked() const = 0;
    // The PSE loop's two switches: follow the card's removal, and end on a failed exchange.
    virtual bool cardDrawChecked() const = 0;
    virtual bool powerDownChecked() const = 0;

    // ---- Boxes, the save dialog and the end --------------------------------------------

    // The application's default error report: a box with the error's text, the
    // application's title as caption and an error icon. Returns when it is closed.
    virtual void showErrorReport(const QString& message) = 0;
    // The "QEL SUT Utility" box with one OK button and no owner. Returns when it is closed.
    virtual void showUtilityMessage(const QString& text) = 0;
    // A trouble beside the test that must not hold it up (the session record could not be
    // written): returns at once, the timers go on. Never into the message log, which is
    // the card's result file.
    virtual void showNotice(const QString& text) = 0;

    // The save-file dialog, for the name check: whether it is open right now, and the
    // file name it holds (its file-name box while open, its stored name otherwise). A front
    // end without a dialog answers false and keeps the stored name.
    virtual bool saveDialogOpen() const = 0;
    virtual QString saveDialogFileName() const = 0;
    virtual void setSaveDialogStoredName(const QString& name) = 0;

    // Ends the program with this exit code; no handler runs after it.
    [[noreturn]] virtual void exitProgram(int code) = 0;
};

}  // namespace qel
