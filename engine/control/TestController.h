#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "control/CardPhase.h"
#include "control/EngineContext.h"
#include "control/ErrorDispatcher.h"
#include "control/OperatorPanel.h"
#include "control/PinSetting.h"
#include "control/ServiceGate.h"
#include "control/TestState.h"
#include "results/CardOutcome.h"

namespace qel {

namespace script {
struct ScriptFile;
}

class MessageLog;
class AutoReload;
class CardCycle;
class CardRecorder;
class ReaderDiscovery;
class ResultSaver;

// The test logic of the utility behind one door: the working record, the message log, the
// six timers and every routine behind the window's events, named for what they do. The
// window (or another front end) owns an OperatorPanel over its controls and forwards each
// event to its routine (the Reload button's click to reload(), and so on). The
// routines live in the parts: ReaderDiscovery (reader listing and choice), CardCycle (a
// card's test run), ResultSaver (result files) and AutoReload; start-up, reload and
// shutdown stay here.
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

    // Where the card's road stands; each phase that waits for a tick has its timer running.
    CardPhase cardPhase() const;

    // The cycle's timers, under the window's names, for a front end that shows them.
    QTimer& waitTimeTimer();
    QTimer& cardDetectTimer();
    QTimer& cardDrawTimer();
    QTimer& pseLoopTimer();
    QTimer& readerDetectTimer();
    QTimer& decTimeTimer();

    // With PSE loop mode on, a test run that has powered the card up and logged its ATR
    // starts PseLoopTimer instead of the command script.
    void setPseLoopMode(bool on);
    // See CardCycle::setRemovalEndsNonStopRun.
    void setRemovalEndsNonStopRun(bool on);
    // Whether a Reload that finds no PC/SC service leaves the front end running: it says
    // so (ServiceNotBack) and a later Reload tries again. Off (the default), it ends the
    // program with status 1 as a start-up without the service does.
    void setReloadOutlivesService(bool on) { reloadOutlivesService_ = on; }
    // What a card's verdict stands on; transport unless set.
    void setVerdictMode(VerdictMode mode);
    // The script file the cards run; none (the default): the built-in script.
    void setScript(std::optional<script::ScriptFile> file);

    // Every call into the library goes through it (see ServiceGate).
    ServiceGate& serviceGate() { return *gate_; }
    // How a stop request treats a call in progress; `stopFd` is readable while a stop
    // request waits for the event loop (the shutdown signals' pipe). Waiting for the call,
    // the operator is told so on the status line.
    void setStopBehaviour(ServiceGate::OnStop onStop, int stopFd);
    // The longest a card's test may take; zero (the default) for no limit.
    void setCardTimeout(std::chrono::seconds limit);

    // TestSession.csv: on by default, in the folder that is current when the controller is
    // built, where the result files' automatic names go.
    void setSessionRecord(const QString& folder, bool on);
    // The reader-name file that names the accepted readers: Readername.txt in the current
    // folder unless set.
    void setReaderNameFile(const QString& path);

    // Start-up: opens the library, lists the readers and takes the reader the list shows.
    // Without the service it shows the code and ends the program with status 1.
    void open();
    // Shutdown: ends the cycle as a reload does (saving a tested card's log, with "Auto
    // Save") and lets go of the card connection and the context.
    void close();
    // Ends the cycle and saves a tested card's log that its removal would have saved (with
    // "Auto Save" ticked), as a reload does: for a front end whose end nobody watches.
    void leaveReader();
    // Stops the cycle and empties what the panel shows of it (reader list, verdict, time,
    // status, log); the settings stay.
    void reset();
    // leaveReader(), reset(), close() and open() again: the operator's Reload.
    void reload();

    // Reader discovery and selection: lists the readers into the panel's list; takes the
    // entry the panel shows as the reader to test, once it is of a supported model and
    // free, and starts looking for a card in it.
    void discoverReaders();
    void chooseReader();
    // Whether the reader powered up last still holds its card (see CardCycle).
    int32_t cardPresence(int32_t* cardPresent);

    // The card's road, each a tick of its timer: the look for a card in the chosen reader,
    // the count-down to its test (which then powers it up and tests it), the watch for its
    // removal.
    void lookForCard();
    void countDown();
    void watchRemoval();

    // The auto reload's count-down, a tick; the auto reload ticked on or off (its row
    // shows or hides); the loop count edited (a text over the limit is corrected).
    void countDownToReload();
    void autoReloadToggled();
    void loopCountEdited();

    // One exchange of the PSE loop, a tick.
    void stepPseLoop();

    // A save by hand: the operator confirmed a name (checked against the files there, and
    // renumbered when taken), then the dialog closed (the log is written when a name was
    // confirmed). Running the dialog belongs to the front end.
    void confirmSaveName();
    void finishManualSave();

    // The card command script; each returns the exchange's Return code and leaves it in
    // lReturn. ReadRec and UpdateRec read the loop count text (empty counts 3) and throw
    // BadNumber when it is no whole number, before anything is sent or traced.
    int32_t SelectPF();
    int32_t SelectDF();
    int32_t SelectEF();
    int32_t VerifyPin();
    int32_t ReadRec();
    int32_t WriteRec();
    int32_t UpdateRec();

  signals:
    // A card's session record line, a save's, is about to be written (with the session
    // record off, too): a second record that must hold every line of the file keeps it here.
    void cardRecording(const qel::CardOutcome& outcome);
    void saveRecording(const qel::CardOutcome& outcome);
    // A card's verdict was shown (PASS or FAILED, a failed power-up included), after its
    // session record line: once per card, a PSE loop's card once its loop has ended.
    void cardFinished(const qel::CardOutcome& outcome);
    // That card's log was saved, the outcome's resultFile naming the file just written:
    // after every successful save (Auto Save, "Save Result", the save before a reload). A
    // card whose log is empty (its ATR too short to test) gets no file: resultFile is then
    // empty. A save of a log that is already in a file is none and tells nothing.
    void cardSaved(const qel::CardOutcome& outcome);

  private:
    template <class Handle>
    void releaseHandle(Handle& handle, int32_t (*release)(Handle), bool diedWithService);
    // Whether the service still answers on the open context: one it has not lost by
    // stopping or restarting since the context was opened.
    bool contextAnswers();
    // The gate's settings with the panel told of a call that hangs.
    ServiceGate::Settings gateSettings(ServiceGate::Settings settings);
    // Opens the library and lists the readers; `atStart` false for a reload.
    void openService(bool atStart);

    OperatorPanel& panel_;
    ErrorDispatcher dispatcher_;
    TestState state_;
    MessageLog* log_;
    std::unique_ptr<ServiceGate> gate_;
    EngineContext context_;
    std::unique_ptr<CardRecorder> recorder_;
    std::unique_ptr<AutoReload> autoReload_;
    std::unique_ptr<ResultSaver> saver_;
    std::unique_ptr<ReaderDiscovery> discovery_;
    std::unique_ptr<CardCycle> cycle_;
    bool reloadOutlivesService_ = false;
};

}  // namespace qel
