// The operator's controls as plain values, for driving the engine without a window.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>

#include "QtPrinting.h"
#include "control/OperatorPanel.h"
#include "control/StatusTexts.h"

// What exitProgram throws, so a test sees the exit code and the engine runs no further.
struct ProgramExit {
    int code;
};

class FakePanel : public qel::OperatorPanel {
  public:
    QString status;
    qel::CycleStatus cycleStatus;
    QString testResult;
    QColor testResultColor;
    QString performance;
    int repaints = 0;
    QString decTime;
    bool countdownRow = false;
    QStringList readerItems;
    QStringList readerFullNames;
    int selectedIndex = -1;
    QString comboText = QStringLiteral("Reader Select");
    QString waitTime = QStringLiteral("3");
    QString autoReloadDelay = QStringLiteral("8");
    QString loopCount = QStringLiteral("3");
    bool autoReload = false;
    bool autoSave = false;
    bool loopNonStop = false;
    bool cardDraw = true;
    bool powerDown = true;
    QStringList errorReports;
    QStringList utilityMessages;
    QStringList notices;
    QList<qel::SaveNote> saveNotes;
    bool dialogOpen = false;
    QString dialogFileName = QStringLiteral("TestResult_0001.log");

    // Hooks a test sets where the window would run further events.
    std::function<void()> onLoopCountTextSet;  // the edit's change event
    std::function<void()> onErrorReport;       // events delivered while the box is up
    std::function<void()> onRepaint;

    // The status line in the window's words, and the state behind it.
    void setCycleStatus(const qel::CycleStatus& shown) override {
        cycleStatus = shown;
        status = qel::StatusText(shown);
    }
    // The verdict as the window shows it: the text, and the colour that stays when the
    // field is emptied.
    void setVerdict(qel::Verdict verdict) override {
        testResult = qel::VerdictText(verdict);
        if (verdict == qel::Verdict::Pass) testResultColor = QColor(255, 0, 0);
        if (verdict == qel::Verdict::Failed) testResultColor = QColor(0, 0, 128);
    }
    void setPerformanceText(const QString& text) override { performance = text; }
    void repaintResults() override {
        ++repaints;
        if (onRepaint) onRepaint();
    }
    void setDecTimeText(const QString& text) override { decTime = text; }
    void setCountdownRowVisible(bool visible) override { countdownRow = visible; }
    void clearReaderItems() override {
        readerItems.clear();
        readerFullNames.clear();
        selectedIndex = -1;
    }
    void addReaderItem(const QString& text, const QString& fullName) override {
        readerItems.append(text);
        readerFullNames.append(fullName);
    }
    int readerItemCount() const { return static_cast<int>(readerItems.size()); }
    void setReaderSelectedIndex(int index) override {
        selectedIndex = index;
        comboText = readerItems.value(index);
    }
    int readerSelectedIndex() const override { return selectedIndex; }
    QString readerText() const override { return comboText; }
    QString waitTimeText() const override { return waitTime; }
    QString autoReloadDelayText() const override { return autoReloadDelay; }
    QString loopCountText() const override { return loopCount; }
    void setLoopCountText(const QString& text) override {
        loopCount = text;
        if (onLoopCountTextSet) onLoopCountTextSet();
    }
    bool autoReloadChecked() const override { return autoReload; }
    bool autoSaveChecked() const override { return autoSave; }
    bool loopNonStopChecked() const override { return loopNonStop; }
    bool cardDrawChecked() const override { return cardDraw; }
    bool powerDownChecked() const override { return powerDown; }
    void showErrorReport(const QString& message) override {
        errorReports.append(message);
        if (onErrorReport) onErrorReport();
    }
    void showUtilityMessage(const QString& text) override { utilityMessages.append(text); }
    void showNotice(const QString& text) override { notices.append(text); }
    void showSaveNote(const qel::SaveNote& note) override { saveNotes.append(note); }
    bool saveDialogOpen() const override { return dialogOpen; }
    QString saveDialogFileName() const override { return dialogFileName; }
    void setSaveDialogStoredName(const QString& name) override { dialogFileName = name; }
    [[noreturn]] void exitProgram(int code) override { throw ProgramExit{code}; }

    // The operator picks list entry `index`.
    void pick(int index) { setReaderSelectedIndex(index); }
};
