/*
 * Moves each card through the test on four timers that hand over to one another. Detection polls
 * the reader listing until the selected reader holds a card. The wait timer then counts the
 * operator's delay down once a second, powers the card up, and runs the command script or starts
 * the PSE loop timer. The removal timer waits for the card to leave before detection resumes. All
 * handlers share the engine's TestState and run inside context_.handle, and the verdict and
 * seconds are remembered as shown, so the recorder gets exactly what the panel displays.
 */
#include "engine/CardCycle.h"

#include <cstdio>
#include <limits>

#include "commands/ApduExchange.h"
#include "commands/CommandScript.h"
#include "commands/PseLoop.h"
#include "engine/AutoReload.h"
#include "engine/CardRecorder.h"
#include "engine/Conversions.h"
#include "engine/MessageLog.h"
#include "engine/ReaderChoice.h"
#include "engine/ReaderDiscovery.h"
#include "engine/ResultSaver.h"
#include "engine/StatusTexts.h"
#include "results/LoopSettings.h"

namespace qel {

namespace {

// During a non-stop loop the message log is emptied after a pass once it holds more than this many
// lines.
constexpr int kNonStopLogLimit = 256;
// An ATR of this many bytes or fewer runs no command, and the card ends FAILED.
constexpr uint32_t kShortestAtr = 2;

}  // namespace

// script_ and pseLoop_ are built on *exchange_, so exchange_ must stay declared before them in the
// class; the wait timer ticks every 1000 ms, which makes its count-down one of seconds.
CardCycle::CardCycle(EngineContext& context, ReaderDiscovery& discovery, ResultSaver& saver,
                     AutoReload& autoReload, CardRecorder& recorder, const TestCardPin& pin)
    : context_(context),
      discovery_(discovery),
      saver_(saver),
      autoReload_(autoReload),
      recorder_(recorder),
      exchange_(std::make_unique<ApduExchange>(context.state, context.state, context.state.lReturn,
                                               context.log, &recorder.tally())),
      script_(std::make_unique<CommandScript>(context.state.Commands, context.state.RecordNumber,
                                              *exchange_, pin)),
      pseLoop_(std::make_unique<PseLoop>(context.state, context.state.Commands,
                                         context.state.PseRound, *exchange_)),
      waitTimeTimer_(
          context.makeTimer("WaitTimeTimer", 1000, this, &CardCycle::WaitTimeTimerTimer)),
      cardDetectTimer_(
          context.makeTimer("CardDetectTimer", 400, this, &CardCycle::CardDetectTimerTimer)),
      cardDrawTimer_(context.makeTimer("CardDrawTimer", 400, this, &CardCycle::CardDrawTimerTimer)),
      pseLoopTimer_(context.makeTimer("PseLoopTimer", 200, this, &CardCycle::PseLoopTimerTimer)) {}

CardCycle::~CardCycle() = default;

void CardCycle::startDetection() {
    cardDrawTimer_->stop();
    cardDetectTimer_->start();
}

void CardCycle::stopTimers() {
    cardDetectTimer_->stop();
    waitTimeTimer_->stop();
    cardDrawTimer_->stop();
    pseLoopTimer_->stop();
}

// Asks about poweredReader_, the reader last powered up, which stays empty until the first
// power-up.
int32_t CardCycle::ModemStatus(int32_t* cardPresent) {
    return discovery_.ModemStatus(poweredReader_, cardPresent);
}

// For 5 the line reads "5 Sec"; snprintf truncates to the shared 128-byte buffer.
void CardCycle::showCountdown(int32_t seconds) {
    std::array<char, 128>& text = context_.state.StatusText;
    std::snprintf(text.data(), text.size(), "%d Sec", seconds);
    context_.panel.setStatusLine(QString::fromLatin1(text.data()));
}

void CardCycle::showVerdict(Verdict verdict) {
    shownVerdict_ = verdict;
    context_.panel.setVerdict(verdict);
}

// Kept with its formatted text so finishCard reports the same figure the performance field shows.
void CardCycle::showSeconds(double seconds) {
    shownSeconds_ = seconds;
    shownSecondsText_ = FormatGeneral(seconds);
    context_.panel.setPerformanceText(shownSecondsText_);
}

void CardCycle::finishCard() {
    recorder_.finish(shownVerdict_, shownSecondsText_, shownSeconds_);
}

// Returns true only for the listing error, after stopping every timer. When auto-save is on and
// that save fails, its OperatorError leaves this method, and the not-saved status line replaces
// the service-lost one.
bool CardCycle::serviceLostOn(int32_t listingCode) {
    // Any other listing failure may pass by itself (no reader attached, for one).
    if (listingCode != XBR_PCSC_SCARDLISTREADERS_ERR) return false;
    discovery_.setServiceLost(true);
    stopTimers();
    // The connection died with the service. Releasing it could only fail, and the failure
    // would land in the next card's log at its power-up.
    context_.state.hCard = 0;
    context_.panel.setStatusLine(ServiceLostText());
    saver_.saveUnsavedCardLog();
    return true;
}

// The card log is emptied at each poll, so a detected card begins with an empty log; a listing
// failure other than the service loss is logged and polling simply goes on.
void CardCycle::CardDetectTimerTimer() {
    context_.handle([&] {
        TestState& state = context_.state;
        saver_.clearCardLog();
        state.lReturn = ListReader_WIN(state.hContext, state.ReaderList.data(),
                                       state.ReaderStates.data(), &state.ReaderCount);
        if (state.lReturn != XBR_SUCCESS) {
            context_.logReturnCodeName();
            serviceLostOn(state.lReturn);
            return;
        }
        const ReaderEntry* entry = discovery_.selectedReader();
        if (entry == nullptr || entry->dwCardPresent == 0) return;

        cardDetectTimer_->stop();
        const int32_t waitTime = StrToInt(context_.panel.waitTimeText());
        // A delay of 3 gives CountDown 2: the wait timer ticks 2 to 1, then 1 to 0, and powers up
        // on the third tick, about three seconds later. INT_MIN is kept as it is, since
        // subtracting one would overflow, and it powers up on the first tick.
        state.CountDown = waitTime == std::numeric_limits<int32_t>::min() ? waitTime : waitTime - 1;
        showCountdown(state.CountDown);
        waitTimeTimer_->start();
    });
}

// Runs the four setup commands once and returns the first failing code without showing a verdict
// of its own, then makes LoopCount passes of update and read, each showing PASS and refreshing the
// time. A LoopCount of zero or less runs no record command and returns success, leaving FAILED on
// the panel. In non-stop mode j never advances, so only a failure ends the loop.
int32_t CardCycle::runCommandScript(int64_t* start, int64_t* end) {
    TestState& state = context_.state;
    OperatorPanel& panel = context_.panel;
    for (auto command : {&CommandScript::SelectPF, &CommandScript::VerifyPin,
                         &CommandScript::SelectDF, &CommandScript::SelectEF}) {
        // Calls the member function the pointer names on the script object.
        state.lReturn = ((*script_).*command)();
        if (state.lReturn != XBR_SUCCESS) return state.lReturn;
    }
    for (int32_t j = 0; j < state.LoopCount;) {
        for (auto command : {&CommandScript::UpdateRec, &CommandScript::ReadRec}) {
            state.lReturn = ((*script_).*command)(panel.loopCountText());
            if (state.lReturn != XBR_SUCCESS) {
                showVerdict(Verdict::Failed);
                return state.lReturn;
            }
        }
        showVerdict(Verdict::Pass);
        showSeconds(Zarnek_Time(start, end, 0));
        if (panel.loopNonStopChecked()) {
            panel.repaintResults();
            // The loop keeps the timer handler from returning, so the panel is repainted from
            // inside it.
            if (context_.log.lineCount() > kNonStopLogLimit) context_.log.clear();
        } else {
            ++j;
        }
    }
    return state.lReturn;
}

// On failure hCard keeps its value, and the next power-up releases it before connecting again.
void CardCycle::powerDown() {
    TestState& state = context_.state;
    state.lReturn = CloseReader_WIN(state.hCard);
    if (state.lReturn != XBR_SUCCESS) {
        context_.logReturnCodeName();  // hCard keeps its value
    } else {
        state.hCard = 0;
    }
}

void CardCycle::WaitTimeTimerTimer() {
    context_.handle([&] {
        TestState& state = context_.state;
        OperatorPanel& panel = context_.panel;
        if (state.CountDown > 0) {
            --state.CountDown;
            showCountdown(state.CountDown);
            return;
        }
        // FAILED is shown first, so a path below that reaches no pass finishes the card as FAILED
        // with no time.
        showVerdict(Verdict::Failed);
        shownSeconds_ = 0.0;
        shownSecondsText_.clear();
        // Stopped before the delay is read: a delay that is no whole number is then
        // reported once and the cycle waits, instead of failing again every second.
        waitTimeTimer_->stop();
        autoReload_.start();

        const ReaderEntry* entry = discovery_.selectedReader();
        if (entry == nullptr) {
            // No list entry stands for the reader any more: nothing to power up.
            panel.setStatusLine(
                QStringLiteral("Initial Reader Failed. Select reader again please."));
            return;
        }
        // A pass, a short ATR or a PSE loop leaves its connection open. pcsc-lite keeps
        // such a handle holding the reader exclusively even after its card has gone, and
        // would refuse this power-up as a sharing violation: release it first. It belongs
        // to the card before, so a failure to release it is not this card's to log.
        if (state.hCard != 0) {
            CloseReader_WIN(state.hCard);
            state.hCard = 0;
        }
        poweredReader_ = FullReaderName(*entry);
        // AtrLength goes in as the buffer's capacity and comes back as the ATR's length; it is
        // clamped below in case the reported length exceeds the buffer.
        state.AtrLength = kAtrCapacity;
        state.lReturn =
            InitReader_WIN(state.hContext, entry->szReader, &state.hCard, &state.dwActiveProtocol,
                           &state.dwState, state.AtrBuffer.data(), &state.AtrLength);
        const bool poweredUp = state.lReturn == XBR_SUCCESS;
        // The recorder starts even when power-up failed, with an empty ATR, so that card is still
        // finished and reported.
        recorder_.start(QString::fromLocal8Bit(poweredReader_),
                        poweredUp
                            ? QByteArray(reinterpret_cast<const char*>(state.AtrBuffer.data()),
                                         std::min(state.AtrLength, kAtrCapacity))
                            : QByteArray());
        if (!poweredUp) {
            // The card stays FAILED on the panel: a finished card, whose failure came first.
            recorder_.tally().recordFailure(QStringLiteral("InitReader"), state.lReturn);
            context_.logReturnCodeName();
            panel.setStatusLine(
                QStringLiteral("Initial Reader Failed. Select reader again please."));
            finishCard();
            return;
        }
        // Only a powered card's log counts as unsaved, and serviceLostOn saves that log when the
        // service goes.
        saver_.markCardLogUnsaved();
        if (state.AtrLength > kShortestAtr) {
            // Room for three characters per ATR byte and a terminating NUL.
            char atrLine[kAtrCapacity * 3 + 1];
            AppendHexDump(atrLine, state.AtrBuffer.data(), std::min(state.AtrLength, kAtrCapacity),
                          false);
            context_.log.appendLine(QStringLiteral("ATR:"));
            context_.log.appendLine(atrLine);

            if (pseLoopMode_) {
                // A fresh power-up starts the loop over with the SELECT; no verdict applies,
                // so the card is never finished.
                state.PseRound = 0;
                showVerdict(Verdict::None);
                pseLoopTimer_->start();
                return;
            }
            int64_t start = 0;
            int64_t end = 0;
            Zarnek_Time(&start, &end, 1);
            // A failed script closes the connection; a passed one leaves it open until the next
            // power-up releases it.
            if (runCommandScript(&start, &end) != XBR_SUCCESS) {
                context_.logReturnCodeName();
                powerDown();
            }
        }
        // A short ATR ends here as well, FAILED without a command.
        finishCard();
        // Every finished card, passed or failed, goes on to the removal watch.
        cardDrawTimer_->start();
    });
}

// While the powered reader still holds the card, each tick asks the operator to remove it. Once it
// is gone, the log is auto-saved if that box is checked. A failed save throws before the log is
// emptied, so the log is kept and detection is not restarted here.
void CardCycle::CardDrawTimerTimer() {
    context_.handle([&] {
        OperatorPanel& panel = context_.panel;
        int32_t cardPresent = 0;
        if (ModemStatus(&cardPresent) != XBR_SUCCESS) {
            context_.logReturnCodeName();
            serviceLostOn(context_.state.lReturn);
            return;
        }
        if (cardPresent != 0) {
            panel.setStatusLine(QStringLiteral("Remove the card please !!!"));
            return;
        }
        panel.setStatusLine(QStringLiteral("Detecting Card ......."));
        if (panel.autoSaveChecked()) saver_.saveCardLog();

        saver_.clearCardLog();
        panel.setPerformanceText(QString());
        showVerdict(Verdict::None);
        autoReload_.stop(true);
        // Reset so the next card's PSE loop starts from the SELECT.
        context_.state.PseRound = 0;
        cardDrawTimer_->stop();
        cardDetectTimer_->start();
    });
}

// With the card-draw box checked, a card removed mid-loop hands over to the removal watch;
// cardPresent starts at 1, so a failed status query counts as present and the loop goes on. When
// Step reports the loop done, the removal watch takes over, and finishCard is never called here.
void CardCycle::PseLoopTimerTimer() {
    context_.handle([&] {
        OperatorPanel& panel = context_.panel;
        if (panel.cardDrawChecked()) {
            int32_t cardPresent = 1;
            context_.state.lReturn = ModemStatus(&cardPresent);
            if (context_.state.lReturn == XBR_SUCCESS && cardPresent == 0) {
                panel.setStatusLine(QStringLiteral("Detecting Card ......."));
                cardDrawTimer_->start();
                pseLoopTimer_->stop();
                return;
            }
        }
        if (pseLoop_->Step(panel.powerDownChecked())) {
            pseLoopTimer_->stop();
            cardDrawTimer_->start();
        }
    });
}

void CardCycle::TestLoopEditChange() {
    context_.handle([&] {
        const LoopCountSetting setting = CheckLoopCount(context_.panel.loopCountText());
        // LoopCount takes the checked value even when the text is corrected afterwards.
        context_.state.LoopCount = setting.loopCount;
        // The window raises the change event again for the corrected text.
        if (setting.correctedText) context_.panel.setLoopCountText(*setting.correctedText);
    });
}

}  // namespace qel
