#pragma once

#include <QColor>
#include <QString>

namespace qel {

// Everything the test logic reads from or shows to the operator, without naming a widget.
// The main window implements it over its controls; tests and a headless front end
// implement it over plain values. Each method maps to one control of the window.
class OperatorPanel {
  public:
    virtual ~OperatorPanel() = default;

    // CurrentStateEdit: each message replaces the whole line.
    virtual void setStatusLine(const QString& text) = 0;
    virtual QString statusLine() const = 0;

    // TestResultEdit: "PASS" in red, "FAILED" in navy; emptied between cards.
    virtual void setTestResultText(const QString& text) = 0;
    virtual QString testResultText() const = 0;
    virtual void setTestResultFontColor(const QColor& color) = 0;
    virtual QColor testResultFontColor() const = 0;

    // PerformanceEdit: elapsed seconds of the last good repetition.
    virtual void setPerformanceText(const QString& text) = 0;
    virtual QString performanceText() const = 0;

    // Called after each repetition of a non-stop run, which keeps the event loop busy for as
    // long as the card passes: shows the verdict, the time and the log as they stand, a few
    // times a second. Painting after every repetition would cost more than the card does.
    virtual void repaintResults() = 0;

    // An event routine that the event loop called has returned, before its error report if
    // it raised one: whatever the panel shows lazily must show everything up to now.
    virtual void eventHandled() {}

    // DecTimeEdit inside Panel4, the auto-reload countdown row.
    virtual void setDecTimeText(const QString& text) = 0;
    virtual QString decTimeText() const = 0;
    virtual void setCountdownRowVisible(bool visible) = 0;
    virtual bool countdownRowVisible() const = 0;

    // ReaderComboBox: the list entries, the selected index (-1 for none) and the edit text.
    // An entry shows `text`; `fullName`, the reader's whole PC/SC name, tells entries of
    // the same text apart (the window shows it as the entry's hint).
    virtual void clearReaderItems() = 0;
    virtual void addReaderItem(const QString& text, const QString& fullName) = 0;
    virtual int readerItemCount() const = 0;
    virtual void setReaderSelectedIndex(int index) = 0;  // raises no change event
    virtual int readerSelectedIndex() const = 0;
    virtual QString readerText() const = 0;

    // Operator settings, read at the moment of use.
    virtual QString waitTimeText() const = 0;                // WaitTimeEdit
    virtual QString autoReloadDelayText() const = 0;         // AutoConnectWaitTimeEdit
    virtual QString loopCountText() const = 0;               // TestLoopEdit
    virtual void setLoopCountText(const QString& text) = 0;  // raises the change event again
    virtual bool autoReloadChecked() const = 0;              // AutoConnectCheckBox
    virtual bool autoSaveChecked() const = 0;                // AutoSaveCheckBox
    virtual bool loopNonStopChecked() const = 0;             // TestLoopCheckBox
    virtual bool cardDrawChecked() const = 0;                // CardDrawCheckBox (hidden panel)
    virtual bool powerDownChecked() const = 0;               // PowerDownCheckBox (hidden panel)

    // The application's default error report: a box with the error's text, the
    // application's title as caption and an error icon. Returns when it is closed.
    virtual void showErrorReport(const QString& message) = 0;
    // The "QEL SUT Utility" box with one OK button and no owner. Returns when it is closed.
    virtual void showUtilityMessage(const QString& text) = 0;

    // The save-file dialog, for the name check: whether it is open right now, and the
    // file name it holds (its file-name box while open, its stored name otherwise).
    virtual bool saveDialogOpen() const = 0;
    virtual QString saveDialogFileName() const = 0;
    virtual void setSaveDialogStoredName(const QString& name) = 0;

    // Ends the program with this exit code; no handler runs after it.
    [[noreturn]] virtual void exitProgram(int code) = 0;
};

}  // namespace qel
