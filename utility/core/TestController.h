#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "core/OperatorError.h"
#include "core/OperatorPanel.h"
#include "core/PinSetting.h"
#include "core/TestState.h"

namespace qel {

class MessageLog;
class ApduExchange;
class CommandScript;
class PseLoop;

// The test logic of the utility: the working record, the message log, the six timers and
// every routine behind the window's events. The window (or a headless front end) owns an
// OperatorPanel over its controls and forwards each event to the routine of the same name.
//
// Every event routine reports an OperatorError itself, through OperatorPanel's error
// report, when it was called from the event loop; called from another routine it lets
// the error end the calling event as well.
class TestController : public QObject {
    Q_OBJECT
  public:
    TestController(OperatorPanel& panel, const TestCardPin& pin, QObject* parent = nullptr);
    ~TestController() override;

    TestState& state() { return state_; }
    const TestState& state() const { return state_; }
    MessageLog& messageLog() { return *log_; }
    const MessageLog& messageLog() const { return *log_; }

    QTimer& waitTimeTimer() { return *waitTimeTimer_; }
    QTimer& cardDetectTimer() { return *cardDetectTimer_; }
    QTimer& cardDrawTimer() { return *cardDrawTimer_; }
    QTimer& pseLoopTimer() { return *pseLoopTimer_; }
    QTimer& readerDetectTimer() { return *readerDetectTimer_; }
    QTimer& decTimeTimer() { return *decTimeTimer_; }

    // With PSE loop mode on, a test run that has powered the card up and logged its ATR
    // starts PseLoopTimer instead of the command script.
    void setPseLoopMode(bool on) { pseLoopMode_ = on; }
    bool pseLoopMode() const { return pseLoopMode_; }

    // Start-up, reload and shutdown.
    void FormCreate();
    void FormClose();
    void InitialComponment();
    void ReloadBitBtnClick();

    // Reader discovery and selection.
    void ReaderDetectTimerTimer();
    void ReaderComboBoxChange();
    int32_t ModemStatus(int32_t* cardPresent);

    // Test cycle.
    void CardDetectTimerTimer();
    void WaitTimeTimerTimer();
    void CardDrawTimerTimer();

    // Auto reload and loop settings.
    void DecTimeTimerTimer();
    void AutoConnectCheckBoxClick();
    void TestLoopEditChange();

    // PSE loop.
    void PseLoopTimerTimer();

    // Result files: the save dialog's can-close (the operator confirmed a name) and close
    // events. "Save Result" itself only runs the dialog, which belongs to the window.
    void SutSaveDialogCanClose(bool& CanClose);
    void SutSaveDialogClose();

    // The card command script; each returns the exchange's Return code and leaves it in
    // lReturn. ReadRec and UpdateRec throw OperatorError when the loop count text is no
    // whole number, before anything is sent or traced.
    int32_t SelectPF();
    int32_t SelectDF();
    int32_t SelectEF();
    int32_t VerifyPin();
    int32_t ReadRec();
    int32_t WriteRec();
    int32_t UpdateRec();

  private:
    QTimer* makeTimer(const char* name, int intervalMs, void (TestController::*tick)());
    template <class Body>
    void handle(Body&& body) {
        dispatcher_.Run(std::forward<Body>(body));
    }

    const ReaderEntry* selectedReader() const;
    void logReturnCodeName();
    void showReturnCodeBox();
    template <class Handle>
    void releaseHandle(Handle& handle, int32_t (*release)(Handle));
    void setVerdict(bool passed);
    void showCountdown(int32_t seconds);
    int32_t runCommandScript(int64_t* start, int64_t* end);
    void powerDown();
    void checkResultName();
    void writeLog(const QString& path);
    void saveCardLog();
    void saveUnsavedCardLog();
    void clearCardLog();
    bool serviceLostOn(int32_t listingCode);

    OperatorPanel& panel_;
    ErrorDispatcher dispatcher_;
    TestState state_;
    MessageLog* log_;
    std::unique_ptr<ApduExchange> exchange_;
    std::unique_ptr<CommandScript> script_;
    std::unique_ptr<PseLoop> pseLoop_;

    QTimer* waitTimeTimer_;
    QTimer* cardDetectTimer_;
    QTimer* cardDrawTimer_;
    QTimer* pseLoopTimer_;
    QTimer* readerDetectTimer_;
    QTimer* decTimeTimer_;

    bool pseLoopMode_ = false;
    bool manualNameConfirmed_ = false;

    // Full PC/SC names: the reader the operator accepted last, which a rediscovery selects
    // again, and the reader whose card was powered up last, which the removal watch follows.
    std::string chosenReader_;
    std::string poweredReader_;
    // A card was powered up and its log has been neither saved nor cleared since.
    bool cardLogUnsaved_ = false;
    // The listing failed in a way that only a new context mends, until the next FormCreate.
    bool serviceLost_ = false;
};

}  // namespace qel
