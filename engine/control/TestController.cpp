#include "control/TestController.h"

#include "commands/CommandScript.h"
#include "control/AutoReload.h"
#include "control/CardCycle.h"
#include "control/CardRecorder.h"
#include "control/MessageLog.h"
#include "control/ReaderDiscovery.h"
#include "control/ResultSaver.h"
#include "control/ScriptRun.h"
#include "control/ServiceGate.h"
#include "results/LoopSettings.h"

namespace qel {

TestController::TestController(OperatorPanel& panel, const TestCardPin& pin, QObject* parent)
    : QObject(parent),
      panel_(panel),
      dispatcher_(panel),
      log_(new MessageLog(this)),
      gate_(std::make_unique<ServiceGate>(gateSettings({}))),
      context_{panel, dispatcher_, state_, *log_, *gate_, *this},
      recorder_(std::make_unique<CardRecorder>(
          panel,
          CardRecorder::Listeners{
              .recordingCard = [this](const CardOutcome& outcome) { emit cardRecording(outcome); },
              .recordingSave = [this](const CardOutcome& outcome) { emit saveRecording(outcome); },
              .finished = [this](const CardOutcome& outcome) { emit cardFinished(outcome); },
              .saved = [this](const CardOutcome& outcome) { emit cardSaved(outcome); }})),
      autoReload_(std::make_unique<AutoReload>(context_, [this] { reload(); })),
      saver_(std::make_unique<ResultSaver>(context_, *autoReload_, *recorder_,
                                           [this] { cycle_->stopRemovalWatch(); })),
      discovery_(std::make_unique<ReaderDiscovery>(
          context_, *saver_,
          ReaderDiscovery::CycleHooks{
              .leave = [this] { cycle_->leaveReaderForAnother(); },
              .startDetection =
                  [this](const std::string& reader) { cycle_->startDetection(reader); }})),
      cycle_(std::make_unique<CardCycle>(context_, *discovery_, *saver_, *autoReload_, *recorder_,
                                         pin)) {}

TestController::~TestController() = default;

CardPhase TestController::cardPhase() const {
    return cycle_->phase();
}

QTimer& TestController::waitTimeTimer() {
    return cycle_->waitTimeTimer();
}
QTimer& TestController::cardDetectTimer() {
    return cycle_->cardDetectTimer();
}
QTimer& TestController::cardDrawTimer() {
    return cycle_->cardDrawTimer();
}
QTimer& TestController::pseLoopTimer() {
    return cycle_->pseLoopTimer();
}
QTimer& TestController::readerDetectTimer() {
    return discovery_->readerDetectTimer();
}
QTimer& TestController::decTimeTimer() {
    return autoReload_->decTimeTimer();
}

void TestController::setScript(std::optional<script::ScriptFile> file) {
    cycle_->setScript(std::move(file));
}

void TestController::setVerdictMode(VerdictMode mode) {
    cycle_->setVerdictMode(mode);
}

void TestController::setPseLoopMode(bool on) {
    cycle_->setPseLoopMode(on);
}

void TestController::setRemovalEndsNonStopRun(bool on) {
    cycle_->setRemovalEndsNonStopRun(on);
}

ServiceGate::Settings TestController::gateSettings(ServiceGate::Settings settings) {
    settings.callHangs = [this](bool hangs) { panel_.callHangs(hangs); };
    return settings;
}

void TestController::setStopBehaviour(ServiceGate::OnStop onStop, int stopFd) {
    ServiceGate::Settings settings;
    settings.onStop = onStop;
    settings.stopFd = stopFd;
    if (onStop == ServiceGate::OnStop::WaitForCall) {
        settings.stopWhileBusy = [this] {
            panel_.setCycleStatus({CycleState::ClosingWhenCardAnswers});
            panel_.repaintResults();
        };
    }
    gate_->configure(gateSettings(std::move(settings)));
}

void TestController::setCardTimeout(std::chrono::seconds limit) {
    cycle_->setCardTimeout(limit);
}

void TestController::setSessionRecord(const QString& folder, bool on) {
    recorder_->setSessionRecord(folder, on);
}

void TestController::setReaderNameFile(const QString& path) {
    discovery_->setReaderNameFile(path);
}

// ---- Start-up, reload and shutdown -------------------------------------------------------

void TestController::open() {
    context_.handle([&] { openService(true); });
}

void TestController::openService(bool atStart) {
    state_.lReturn = gate_->call([this] { return InitLibrary_WIN(&state_.connection.hContext); });
    if (state_.lReturn != XBR_SUCCESS) {
        if (!atStart && reloadOutlivesService_) {
            // The operator's window and settings stay; nothing is open, and only another
            // reload can reach the service.
            discovery_->setServiceLost(true);
            panel_.setCycleStatus({CycleState::ServiceNotBack});
            return;
        }
        context_.showReturnCodeBox();
        panel_.exitProgram(1);
    }
    discovery_->setServiceLost(false);
    discoverReaders();
    chooseReader();
}

template <class Handle>
void TestController::releaseHandle(Handle& handle, int32_t (*release)(Handle),
                                   bool diedWithService) {
    if (handle == 0) return;
    state_.lReturn = gate_->call([release, handle] { return release(handle); });
    // A call given up at a stop still runs in the library: nothing can be released while it
    // does, and the process ends without waiting for it.
    if (IsGateCode(state_.lReturn)) return;
    if (state_.lReturn == XBR_SUCCESS || diedWithService) {
        // A handle of a service that has gone cannot be released; the client library lets
        // go of it all the same, and there is nothing the operator could do about it.
        handle = 0;
    } else {
        context_.showReturnCodeBox();  // the handle stays as it was
    }
}

bool TestController::contextAnswers() {
    const SCARDCONTEXT context = state_.connection.hContext;
    XBR_DWORD readers = 0;
    return gate_->call([context, &readers] {
        return ListReader_WIN(context, nullptr, nullptr, &readers);
    }) != XBR_PCSC_SCARDLISTREADERS_ERR;
}

void TestController::close() {
    // Closing drops the card's log as a reload does: with Auto Save, a tested card's log is
    // saved first. A failed save is reported, and the close goes on all the same.
    context_.handle([&] { cycle_->leaveReader(); });
    context_.handle([&] {
        const bool lost = discovery_->serviceLost();
        releaseHandle(state_.connection.hCard, &CloseReader_WIN, lost);
        releaseHandle(state_.connection.hContext, &CloseLibrary_WIN, lost);
    });
}

void TestController::leaveReader() {
    context_.handle([&] { cycle_->leaveReader(); });
}

void TestController::reset() {
    context_.handle([&] {
        cycle_->end();
        panel_.clearReaderItems();
        panel_.setDecTimeText(QString());
        panel_.setPerformanceText(QString());
        panel_.setVerdict(Verdict::None);
        panel_.setCycleStatus({CycleState::None});
        saver_->clearCardLog();
    });
}

void TestController::reload() {
    context_.handle([&] {
        // A card's log that a removal would have saved is saved before the reload empties
        // it; when that fails, the error ends the reload and the log stays.
        cycle_->leaveReader();
        reset();
        // A service restarted while nothing listed the readers took the old context along
        // unseen.
        if (!discovery_->serviceLost() && state_.connection.hContext != 0 && !contextAnswers()) {
            discovery_->setServiceLost(true);
        }
        close();
        openService(false);
    });
}

// ---- The parts' routines ---------------------------------------------------------------

void TestController::discoverReaders() {
    discovery_->discoverReaders();
}
void TestController::chooseReader() {
    discovery_->chooseReader();
}
int32_t TestController::cardPresence(int32_t* cardPresent) {
    return cycle_->cardPresence(cardPresent);
}

void TestController::lookForCard() {
    cycle_->lookForCard();
}
void TestController::countDown() {
    cycle_->countDown();
}
void TestController::watchRemoval() {
    cycle_->watchRemoval();
}
void TestController::stepPseLoop() {
    cycle_->stepPseLoop();
}
void TestController::loopCountEdited() {
    cycle_->loopCountEdited();
}

void TestController::countDownToReload() {
    autoReload_->countDownToReload();
}
void TestController::autoReloadToggled() {
    autoReload_->autoReloadToggled();
}

void TestController::confirmSaveName() {
    saver_->confirmSaveName();
}
void TestController::finishManualSave() {
    saver_->finishManualSave();
}

int32_t TestController::SelectPF() {
    return cycle_->script().SelectPF();
}
int32_t TestController::SelectDF() {
    return cycle_->script().SelectDF();
}
int32_t TestController::SelectEF() {
    return cycle_->script().SelectEF();
}
int32_t TestController::VerifyPin() {
    return cycle_->script().VerifyPin();
}
int32_t TestController::ReadRec() {
    return cycle_->script().ReadRec(LoopCountNumber(panel_.loopCountText()));
}
int32_t TestController::WriteRec() {
    return cycle_->script().WriteRec();
}
int32_t TestController::UpdateRec() {
    return cycle_->script().UpdateRec(LoopCountNumber(panel_.loopCountText()));
}

}  // namespace qel
