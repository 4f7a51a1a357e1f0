#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "LiveStatus.h"
#include "ReaderPick.h"
#include "RunOptions.h"
#include "control/OperatorPanel.h"

namespace qel {

// The operator's panel of qel-bench-run: the settings come from the command line, the
// reader is chosen by the name given (or the first supported one) as soon as the listing
// shows it, boxes become lines on stderr, and the save dialog is never open, so every save
// is the automatic one, in the working folder, as the window's Auto Save does it.
class ConsolePanel : public OperatorPanel {
  public:
    struct Hooks {
        // Whether an entry text is of a supported reader (the engine's rule).
        std::function<bool(const QString&)> supported;
        // An error report or a utility message, after it was printed.
        std::function<void(const QString&)> reported;
        // The engine ends the program (the library could not be opened): its code in, the
        // status to exit with out.
        std::function<int(int)> exit;
        // The cycle's state or the verdict changed.
        std::function<void(const CycleStatus&)> statusChanged;
        // A notice, after it was printed.
        std::function<void(const QString&)> noticed;
    };

    ConsolePanel(const RunOptions& options, LiveStatus& live, Hooks hooks);

    // The reader chosen by the last listing, empty while none is.
    QString chosenReader() const;
    const QString& lastUtilityMessage() const { return lastUtilityMessage_; }
    const CycleStatus& status() const { return status_; }
    // While on, error reports and utility messages are not printed: closing a context
    // whose service has gone can only fail, which is no news once the loss is told.
    Verdict verdict() const { return verdict_; }

    void setCycleStatus(const CycleStatus& status) override;
    void setVerdict(Verdict verdict) override;
    void setPerformanceText(const QString&) override {}
    void setDecTimeText(const QString&) override {}
    void setCountdownRowVisible(bool) override {}
    void repaintResults() override {}

    void clearReaderItems() override;
    void addReaderItem(const QString& text, const QString& fullName) override;
    void setReaderSelectedIndex(int index) override { selected_ = index; }
    int readerSelectedIndex() const override { return selected_; }
    QString readerText() const override;

    QString waitTimeText() const override;
    QString autoReloadDelayText() const override;
    QString loopCountText() const override { return loopCount_; }
    void setLoopCountText(const QString& text) override { loopCount_ = text; }
    bool autoReloadChecked() const override { return options_.autoReload; }
    bool autoSaveChecked() const override { return options_.save; }
    bool loopNonStopChecked() const override { return options_.nonStop; }
    // The window's PSE switches are ticked and out of the operator's reach.
    bool cardDrawChecked() const override { return true; }
    bool powerDownChecked() const override { return true; }

    void showErrorReport(const QString& message) override;
    void showUtilityMessage(const QString& text) override;
    void showNotice(const QString& text) override;
    bool saveDialogOpen() const override { return false; }
    QString saveDialogFileName() const override { return storedName_; }
    void setSaveDialogStoredName(const QString& name) override { storedName_ = name; }
    [[noreturn]] void exitProgram(int code) override;

  private:
    void printError(const QString& text);

    const RunOptions& options_;
    LiveStatus& live_;
    Hooks hooks_;
    // The name asked for; once a reader is chosen, its full name, so that a reload finds
    // the same reader again and not whichever is listed first then.
    QString wanted_;
    std::vector<ListedReader> listed_;
    int selected_ = -1;
    QString loopCount_;
    QString storedName_ = QStringLiteral("TestResult_0001.log");
    QString lastUtilityMessage_;
    CycleStatus status_;
    Verdict verdict_ = Verdict::None;
};

}  // namespace qel
