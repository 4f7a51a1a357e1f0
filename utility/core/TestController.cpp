/*
 * Builds the controller's parts over one shared TestState and message log, and runs start-up,
 * reload, shutdown, the loop settings and the result files. FormCreate opens the library context,
 * then runs reader detection and the selection check. FormClose releases the card, then the
 * context. ReloadBitBtnClick saves a pending log, clears the panel, then closes and reopens. A
 * result file is written only when SutSaveDialogCanClose has confirmed a free name and
 * SutSaveDialogClose follows.
 */
#include "core/TestController.h"

#include "commands/ApduExchange.h"
#include "commands/CommandScript.h"
#include "commands/PseLoop.h"
#include "core/MessageLog.h"
#include "core/ReturnCodeName.h"
#include "core/StatusTexts.h"
#include "results/LoopSettings.h"
#include "results/ResultFiles.h"

namespace qel {

// Members are built in declaration order, so state_ and log_ exist before exchange_ takes them,
// and exchange_ exists before script_ and pseLoop_ take it. Every timer starts out stopped, with
// its interval in milliseconds.
TestController::TestController(OperatorPanel& panel, const TestCardPin& pin, QObject* parent)
    : QObject(parent),
      panel_(panel),
      dispatcher_(panel),
      log_(new MessageLog(this)),
      exchange_(std::make_unique<ApduExchange>(state_, *log_)),
      script_(std::make_unique<CommandScript>(state_, *exchange_, panel, pin)),
      pseLoop_(std::make_unique<PseLoop>(state_, *exchange_)),
      waitTimeTimer_(makeTimer("WaitTimeTimer", 1000, &TestController::WaitTimeTimerTimer)),
      cardDetectTimer_(makeTimer("CardDetectTimer", 400, &TestController::CardDetectTimerTimer)),
      cardDrawTimer_(makeTimer("CardDrawTimer", 400, &TestController::CardDrawTimerTimer)),
      pseLoopTimer_(makeTimer("PseLoopTimer", 200, &TestController::PseLoopTimerTimer)),
      readerDetectTimer_(
          makeTimer("ReaderDetectTimer", 20000, &TestController::ReaderDetectTimerTimer)),
      decTimeTimer_(makeTimer("DecTimeTimer", 1000, &TestController::DecTimeTimerTimer)) {}

// Defined here, where ApduExchange, CommandScript and PseLoop are complete, as the unique_ptr
// members need for their deletion.
TestController::~TestController() = default;

QTimer* TestController::makeTimer(const char* name, int intervalMs,
                                  void (TestController::*tick)()) {
    // Parented to the controller, so each timer is deleted with it.
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    // Each tick handler reports its own errors (see handle()), so a tick never lets an
    // exception into the event loop.
    connect(timer, &QTimer::timeout, this, tick);
    return timer;
}

void TestController::logReturnCodeName() {
    // The name of the current lReturn goes into StatusText and from there into the log.
    GetReturnCodeName(state_.lReturn, state_.StatusText.data());
    log_->appendLine(state_.StatusText.data());
}

void TestController::showReturnCodeBox() {
    GetReturnCodeName(state_.lReturn, state_.StatusText.data());
    const QString text = QString::fromLatin1(state_.StatusText.data());
    dispatcher_.RunModal([&] { panel_.showUtilityMessage(text); });
}

// ---- Start-up, reload and shutdown -------------------------------------------------------

void TestController::FormCreate() {
    handle([&] {
        state_.lReturn = InitLibrary_WIN(&state_.hContext);
        // exitProgram does not return, so reader detection never runs on a context that failed to
        // open.
        if (state_.lReturn != XBR_SUCCESS) {
            showReturnCodeBox();
            panel_.exitProgram(1);
        }
        // A freshly opened context ends any earlier service loss.
        serviceLost_ = false;
        // Detection fills the list and reselects the operator's reader, so the change routine then
        // checks that reader and starts card detection.
        ReaderDetectTimerTimer();
        ReaderComboBoxChange();
    });
}

template <class Handle>
void TestController::releaseHandle(Handle& handle, int32_t (*release)(Handle)) {
    // Zero means no handle is open, and nothing is released.
    if (handle == 0) return;
    state_.lReturn = release(handle);
    if (state_.lReturn != XBR_SUCCESS) {
        showReturnCodeBox();  // the handle stays as it was
    } else {
        handle = 0;
    }
}

void TestController::FormClose() {
    handle([&] {
        // The card connection is released before the context it was opened on.
        releaseHandle(state_.hCard, &CloseReader_WIN);
        releaseHandle(state_.hContext, &CloseLibrary_WIN);
    });
}

void TestController::InitialComponment() {
    handle([&] {
        // readerDetectTimer_ is left running. Detection stops it itself once a listing succeeds.
        cardDetectTimer_->stop();
        waitTimeTimer_->stop();
        cardDrawTimer_->stop();
        pseLoopTimer_->stop();
        decTimeTimer_->stop();
        panel_.clearReaderItems();
        panel_.setDecTimeText(QString());
        panel_.setPerformanceText(QString());
        panel_.setTestResultText(QString());
        panel_.setStatusLine(QString());
        clearCardLog();
    });
}

void TestController::ReloadBitBtnClick() {
    handle([&] {
        // A card's log that a removal would have saved is saved before the reload empties
        // it; when that fails, the error ends the reload and the log stays.
        saveUnsavedCardLog();
        InitialComponment();
        // The handles are released before FormCreate opens a new context.
        FormClose();
        FormCreate();
    });
}

// ---- Auto reload and loop settings -------------------------------------------------------

void TestController::AutoConnectCheckBoxClick() {
    handle([&] { panel_.setCountdownRowVisible(panel_.autoReloadChecked()); });
}

void TestController::DecTimeTimerTimer() {
    handle([&] {
        switch (NextAutoReloadStep(panel_.autoReloadChecked(), state_.AutoReloadCountDown)) {
            case AutoReloadStep::Stop:
                decTimeTimer_->stop();
                break;
            case AutoReloadStep::Show:
                panel_.setDecTimeText(SecondsText(state_.AutoReloadCountDown));
                break;
            case AutoReloadStep::Reload:
                decTimeTimer_->stop();
                ReloadBitBtnClick();
                break;
        }
    });
}

void TestController::TestLoopEditChange() {
    handle([&] {
        // Yields the count to use and, for text that needs it, a corrected text.
        const LoopCountSetting setting = CheckLoopCount(panel_.loopCountText());
        state_.LoopCount = setting.loopCount;
        // The window raises the change event again for the corrected text.
        if (setting.correctedText) panel_.setLoopCountText(*setting.correctedText);
    });
}

// ---- Result files ------------------------------------------------------------------------

void TestController::checkResultName() {
    // Read before the name, because only a closed dialog gets its stored name changed below.
    const bool dialogOpen = panel_.saveDialogOpen();
    state_.ResultFileName = panel_.saveDialogFileName();
    const auto freeName = FreeResultFileName(state_.ResultFileName);
    // With no free name left, the event ends here and ResultFileName keeps the dialog's name.
    if (!freeName) {
        throw OperatorError(QStringLiteral("No free result file name is left beside %1")
                                .arg(state_.ResultFileName));
    }
    if (*freeName != state_.ResultFileName) {
        state_.ResultFileName = *freeName;
        if (!dialogOpen) panel_.setSaveDialogStoredName(*freeName);
    }
}

void TestController::writeLog(const QString& path) {
    WriteResultFile(path, log_->lines());
    // Cleared only once WriteResultFile has returned, so a failed write leaves the log marked
    // unsaved.
    cardLogUnsaved_ = false;
}

void TestController::clearCardLog() {
    log_->clear();
    cardLogUnsaved_ = false;
}

void TestController::saveCardLog() {
    try {
        checkResultName();
        writeLog(state_.ResultFileName);
    } catch (const OperatorError&) {
        // Reported once, and the log is kept: the removal watch stops here and so does a
        // pending auto reload, which would empty the log, until the operator has saved it by
        // hand and reloads or chooses the reader again.
        cardDrawTimer_->stop();
        decTimeTimer_->stop();
        panel_.setDecTimeText(QString());
        panel_.setStatusLine(ResultNotSavedText());
        // Rethrown so that the calling event ends too, and nothing after the save runs.
        throw;
    }
}

void TestController::saveUnsavedCardLog() {
    // With auto-save off, the unsaved log is left as it is and nothing is written.
    if (cardLogUnsaved_ && panel_.autoSaveChecked()) saveCardLog();
}

void TestController::SutSaveDialogCanClose(bool& CanClose) {
    (void)CanClose;  // the dialog always closes once a name is confirmed
    handle([&] {
        // Cleared first, so a name check that throws leaves it false and the close event writes
        // nothing.
        manualNameConfirmed_ = false;
        checkResultName();
        manualNameConfirmed_ = true;
    });
}

void TestController::SutSaveDialogClose() {
    handle([&] {
        // Reset on every close, so one confirmation leads to at most one write.
        const bool confirmed = std::exchange(manualNameConfirmed_, false);
        if (confirmed && !state_.ResultFileName.isEmpty()) writeLog(state_.ResultFileName);
    });
}

}  // namespace qel
