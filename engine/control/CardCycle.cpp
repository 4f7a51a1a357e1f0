#include "control/CardCycle.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "commands/ApduExchange.h"
#include "commands/PseLoop.h"
#include "control/AutoReload.h"
#include "control/CardRecorder.h"
#include "control/Conversions.h"
#include "control/MessageLog.h"
#include "control/ReaderChoice.h"
#include "control/ReaderDiscovery.h"
#include "control/ResultSaver.h"
#include "control/ScriptRun.h"
#include "control/ServiceGate.h"
#include "results/LoopSettings.h"

namespace qel {

namespace {

constexpr int kNonStopLogLimit = 256;
constexpr uint32_t kShortestAtr = 2;

}  // namespace

CardCycle::CardCycle(EngineContext& context, ReaderDiscovery& discovery, ResultSaver& saver,
                     AutoReload& autoReload, CardRecorder& recorder, const TestCardPin& pin)
    : context_(context),
      discovery_(discovery),
      saver_(saver),
      autoReload_(autoReload),
      recorder_(recorder),
      removalWatch_(discovery),
      exchange_(std::make_unique<ApduExchange>(context.state.buffer, context.state.connection,
                                               context.state.lReturn, context.log,
                                               &recorder.tally(), &context.gate)),
      scriptRun_(std::make_unique<ScriptRun>(context.state, *exchange_, context.gate, pin,
                                             context.log, recorder.tally(),
                                             [this] { refusePin(); })),
      pseLoop_(std::make_unique<PseLoop>(context.state.buffer, context.state.Commands,
                                         context.state.PseRound, *exchange_)),
      waitTimeTimer_(context.makeTimer("WaitTimeTimer", 1000, this, &CardCycle::countDown)),
      cardDetectTimer_(context.makeTimer("CardDetectTimer", 400, this, &CardCycle::lookForCard)),
      cardDrawTimer_(context.makeTimer("CardDrawTimer", 400, this, &CardCycle::watchRemoval)),
      pseLoopTimer_(context.makeTimer("PseLoopTimer", 200, this, &CardCycle::stepPseLoop)),
      nonStopRoundTimer_(
          context.makeTimer("NonStopRoundTimer", 0, this, &CardCycle::runNonStopRound)) {}

CardCycle::~CardCycle() = default;

CommandScript& CardCycle::script() {
    return scriptRun_->commands();
}

void CardCycle::setScript(std::optional<script::ScriptFile> file) {
    scriptRun_->setScript(std::move(file));
}

void CardCycle::setVerdictMode(VerdictMode mode) {
    scriptRun_->setVerdictMode(mode);
    recorder_.setVerdictMode(mode);
}

bool CardCycle::refusedCardIn(const std::string& reader, uint32_t events) const {
    return refusedCard_ && refusedCard_->reader == reader && refusedCard_->events == events;
}

void CardCycle::startDetection(const std::string& reader) {
    reader_ = reader;
    // A new choice starts with no verdict: the one shown was of the choice before.
    clearResults();
    // The status line tells only what a look has found: "insert card" of a reader seen
    // empty, nothing yet of one that lists a card. That card is taken at the first tick, not
    // now: the service may not have seen yet that it is being taken out (Reload clicked as
    // it is pulled).
    emptyUntold_ = cardListed();
    context_.panel.setCycleStatus({emptyUntold_ ? CycleState::None : CycleState::WaitingForCard});
    enterPhase(CardPhase::WaitingForCard);
}

bool CardCycle::cardListed() {
    if (discovery_.listReaders() != XBR_SUCCESS) return false;
    const ReaderEntry* entry = discovery_.listedReader(reader_);
    return entry != nullptr && entry->dwCardPresent != 0;
}

void CardCycle::clearResults() {
    context_.panel.setPerformanceText(QString());
    showVerdict(Verdict::None);
}

void CardCycle::end() {
    endRun();
    enterPhase(CardPhase::Idle);
    autoReload_.cancel();
}

void CardCycle::leaveReader() {
    end();
    // Nothing adds to the log or empties it any more while it is saved, nor after a failed
    // save, which ends the caller with the log kept for a save by hand.
    saver_.saveUnsavedCardLog();
}

void CardCycle::leaveReaderForAnother() {
    leaveReader();
    releaseLeftoverConnection();
}

void CardCycle::enterPhase(CardPhase phase) {
    phase_ = phase;
    const struct {
        CardPhase phase;
        QTimer* timer;
    } timers[] = {{CardPhase::WaitingForCard, cardDetectTimer_},
                  {CardPhase::CountingDown, waitTimeTimer_},
                  {CardPhase::NonStopRun, nonStopRoundTimer_},
                  {CardPhase::PseLoop, pseLoopTimer_},
                  {CardPhase::WaitingForRemoval, cardDrawTimer_}};
    for (const auto& [timerPhase, timer] : timers) {
        if (timerPhase == phase) {
            timer->start();
        } else {
            timer->stop();
        }
    }
}

void CardCycle::stopRemovalWatch() {
    // A save fails only where no other step of the cycle waits for its tick.
    enterPhase(CardPhase::Idle);
}

int32_t CardCycle::cardPresence(int32_t* cardPresent) {
    return removalWatch_.cardPresence(cardPresent);
}

void CardCycle::showCountdown(int32_t seconds) {
    // A count-down of 0 still waits for the timer's first tick; it shows no time below 0.
    context_.panel.setCycleStatus({CycleState::CountingDown, std::max(seconds, 0)});
}

void CardCycle::showVerdict(Verdict verdict) {
    shownVerdict_ = verdict;
    context_.panel.setVerdict(verdict);
}

void CardCycle::showSeconds(double seconds) {
    shownSeconds_ = seconds;
    shownSecondsText_ = FormatGeneral(seconds);
    context_.panel.setPerformanceText(shownSecondsText_);
}

void CardCycle::finishCard(CardEnding ending, std::optional<Verdict> verdict) {
    // What the record gets is what the operator sees: a PSE loop's card as well.
    showVerdict(verdict.value_or(shownVerdict_));
    recorder_.finish({.verdict = shownVerdict_,
                      .secondsText = shownSecondsText_,
                      .seconds = shownSeconds_,
                      .ending = ending,
                      .rounds = passedRounds_,
                      .pseLoop = cardInPseLoop_});
}

void CardCycle::concludeCard(const Conclusion& end) {
    // The watch starts before anything is told of the card, and a save that fails stops it
    // again: the log stays for a save by hand.
    if (end.watchRemoval) enterPhase(CardPhase::WaitingForRemoval);
    // The card's time limit ends with its test.
    context_.gate.setCardDeadline(std::nullopt);
    if (end.untilRemovalSeen) {
        removalWatch_.awaitEnding();
    } else {
        finishCard(end.ending, end.verdict);
    }
    if (end.saveNow && context_.panel.autoSaveChecked()) saveAtEnd();
}

CardEnding CardCycle::endingByVerdict() const {
    return shownVerdict_ == Verdict::Pass ? CardEnding::Completed : CardEnding::Failed;
}

void CardCycle::settleRemoval(bool gone) {
    if (!removalWatch_.settle()) return;
    if (gone) {
        // A PSE loop that its card did not end is no pass, whatever ended it.
        concludeCard({.ending = CardEnding::CardRemoved,
                      .verdict = cardInPseLoop_ ? Verdict::Failed : Verdict::Pass,
                      .watchRemoval = false});
    } else {
        concludeCard(
            {.ending = CardEnding::Failed, .verdict = Verdict::Failed, .watchRemoval = false});
    }
}

bool CardCycle::serviceLostOn(int32_t listingCode) {
    // Any other listing failure may pass by itself (no reader attached, for one).
    if (listingCode != XBR_PCSC_SCARDLISTREADERS_ERR) return false;
    discovery_.setServiceLost(true);
    enterPhase(CardPhase::Idle);
    // The connection died with the service. Releasing it could only fail, and the failure
    // would land in the next card's log at its power-up.
    context_.state.connection.hCard = 0;
    context_.panel.setCycleStatus({CycleState::ServiceLost});
    saver_.saveUnsavedCardLog();
    return true;
}

void CardCycle::lookForCard() {
    context_.handle([&] {
        TestState& state = context_.state;
        saver_.clearCardLog();
        state.lReturn = discovery_.listReaders();
        if (state.lReturn != XBR_SUCCESS) {
            context_.logReturnCodeName();
            serviceLostOn(state.lReturn);
            return;
        }
        const ReaderEntry* entry = discovery_.listedReader(reader_);
        if (entry == nullptr || entry->dwCardPresent == 0) {
            const bool refusedGone =
                entry != nullptr && std::exchange(refusedCard_, std::nullopt).has_value();
            if (std::exchange(emptyUntold_, false) || refusedGone) {
                context_.panel.setCycleStatus({CycleState::WaitingForCard});
            }
            return;
        }
        // A reload must not test again the card that refused the PIN: another VERIFY could
        // block it for good.
        if (refusedCardIn(reader_, discovery_.eventsOf(*entry))) {
            context_.panel.setCycleStatus({CycleState::PinRefused});
            return;
        }
        refusedCard_.reset();
        emptyUntold_ = false;
        removalWatch_.cardFound(discovery_.eventsOf(*entry));

        enterPhase(CardPhase::CountingDown);
        // The card before keeps its verdict and time on the panel until this one is found.
        clearResults();
        int32_t waitTime = 0;
        try {
            waitTime = BoxNumber(NumberBox::CountDown, context_.panel.waitTimeText());
        } catch (const BadNumber& error) {
            failOnBadNumber(error, false);
        }
        state.CountDown = waitTime == std::numeric_limits<int32_t>::min() ? waitTime : waitTime - 1;
        showCountdown(state.CountDown);
    });
}

void CardCycle::startCardDeadline() {
    context_.gate.setCardDeadline(cardTimeout_.count() > 0
                                      ? std::optional(ServiceGate::Clock::now() + cardTimeout_)
                                      : std::nullopt);
}

void CardCycle::runCommandScript() {
    TestState& state = context_.state;
    switch (scriptRun_->opening()) {
        case ScriptRun::Outcome::Failed:
            return endCard(true);
        case ScriptRun::Outcome::CheckFailed:
            return endCard(true, false);
        case ScriptRun::Outcome::Passed:
            break;
    }
    if (!scriptRun_->hasRounds()) {
        // A script file without LOOP: its items were the card's whole test.
        showVerdict(Verdict::Pass);
        showSeconds(Zarnek_Time(&runStart_, &runEnd_, 0));
        return endCard(false);
    }
    saver_.nonStopLogCut().roundsStart(context_.log);
    round_ = 0;
    while (round_ < state.LoopCount) {
        switch (runRound()) {
            case Round::Failed:
                return endCard(true);
            case Round::CheckFailed:
                return endCard(true, false);
            case Round::Counted:
                break;
            case Round::NonStop:
                startCardDeadline();
                enterPhase(CardPhase::NonStopRun);
                return;
        }
    }
    endCard(false);
}

int32_t CardCycle::loopCountForRound() {
    try {
        return LoopCountNumber(context_.panel.loopCountText());
    } catch (const BadNumber& error) {
        failOnBadNumber(error, true);
    }
}

CardCycle::Round CardCycle::runRound() {
    OperatorPanel& panel = context_.panel;
    switch (scriptRun_->round(loopCountForRound())) {
        case ScriptRun::Outcome::Failed:
            showVerdict(Verdict::Failed);
            return Round::Failed;
        case ScriptRun::Outcome::CheckFailed:
            showVerdict(Verdict::Failed);
            return Round::CheckFailed;
        case ScriptRun::Outcome::Passed:
            break;
    }
    showVerdict(Verdict::Pass);
    showSeconds(Zarnek_Time(&runStart_, &runEnd_, 0));
    ++passedRounds_;
    if (!panel.loopNonStopChecked()) {
        ++round_;
        return Round::Counted;
    }
    panel.repaintResults();
    return Round::NonStop;
}

void CardCycle::runNonStopRound() {
    context_.handle([&] {
        // Stopped while the round runs: a box about the loop count must not come back at
        // every turn of the event loop.
        enterPhase(CardPhase::RunningScript);
        // The log is kept short as the round begins, not as it ends: a stop between rounds
        // then still finds the last round's exchanges to save.
        saver_.nonStopLogCut().cutBeforeRound(context_.log, kNonStopLogLimit, passedRounds_);
        switch (runRound()) {
            case Round::Failed:
                // Perhaps the card was taken out, the end such a run waits for.
                return endCard(true, true, removalEndsNonStopRun_);
            case Round::CheckFailed:
                return endCard(true, false);
            case Round::Counted:
                // "Loop Non Stop" was unticked: the rounds go on up to the loop count.
                if (round_ >= context_.state.LoopCount) return endCard(false);
                break;
            case Round::NonStop:
                startCardDeadline();
                break;
        }
        enterPhase(CardPhase::NonStopRun);
    });
}

void CardCycle::failOnBadNumber(const BadNumber& error, bool poweredUp) {
    if (poweredUp) {
        showVerdict(Verdict::Failed);
    } else {
        // The card found is finished as one whose power-up failed, and its removal is
        // followed all the same: the next card is tested once the box holds a number.
        presumeFailed();
        removalWatch_.follow(reader_);
        recorder_.start(QString::fromLocal8Bit(reader_), QByteArray());
        saver_.markCardLogUnsaved();
    }
    // The result file tells why the card failed, as the box told the operator.
    context_.log.appendLine(error.message());
    recorder_.tally().recordFailure(NumberBoxName(error.box()),
                                    QString::fromLatin1(kNoNumberFailure));
    if (poweredUp) {
        endCard(true, false);
    } else {
        concludeCard({.ending = CardEnding::Failed});
    }
    throw error;
}

void CardCycle::refusePin() {
    refusedCard_ = RefusedCard{removalWatch_.reader(), removalWatch_.events()};
    recorder_.note(QStringLiteral("PIN refused"));
    // The reload would power the card up and send it the PIN again.
    autoReload_.stop(true);
}

void CardCycle::endCard(bool failed, bool transportFailure, bool removalMayEndIt) {
    // The power-down is under no time limit.
    context_.gate.setCardDeadline(std::nullopt);
    // A call the gate stopped waiting for may still hold the connection: releasing it would
    // wait for that call again.
    const bool callGivenUp = IsGateCode(context_.state.lReturn);
    if (failed) {
        if (transportFailure) context_.logReturnCodeName();
        if (!callGivenUp) powerDown();
    }
    concludeCard({.ending = endingByVerdict(),
                  // A card that did not answer in time was not taken out.
                  .untilRemovalSeen = removalMayEndIt && !callGivenUp,
                  // Such a card may never answer again, and its removal is seen only once it
                  // does: its log is saved now.
                  .saveNow = failed && callGivenUp});
}

void CardCycle::endRun() {
    if (removalWatch_.endingWaits()) {
        int32_t present = 1;
        settleRemoval(cardPresence(&present) == XBR_SUCCESS && present == 0);
    }
    if (phase_ == CardPhase::PseLoop) {
        // A loop the card did not end: FAILED, as far as it got.
        concludeCard({.ending = CardEnding::Stopped, .verdict = Verdict::Failed, .saveNow = true});
    } else if (phase_ == CardPhase::NonStopRun) {
        concludeCard({.ending = CardEnding::Stopped, .saveNow = true});
    }
}

void CardCycle::saveAtEnd() {
    saver_.saveCardLog();
    savedAtEnd_ = true;
}

void CardCycle::powerDown() {
    TestState& state = context_.state;
    state.lReturn =
        context_.gate.call([card = state.connection.hCard] { return CloseReader_WIN(card); });
    if (state.lReturn != XBR_SUCCESS) {
        context_.logReturnCodeName();  // hCard keeps its value
    } else {
        state.connection.hCard = 0;
    }
}

void CardCycle::countDown() {
    context_.handle([&] {
        TestState& state = context_.state;
        if (state.CountDown > 0) {
            --state.CountDown;
            showCountdown(state.CountDown);
            return;
        }
        presumeFailed();
        // A non-stop run or a PSE loop may last long after the count-down has ended.
        context_.panel.setCycleStatus({CycleState::Testing});
        // Stopped before the delay is read: a delay that is no whole number then fails
        // this card once, instead of failing again every second.
        enterPhase(CardPhase::PoweringUp);
        try {
            autoReload_.start();
        } catch (const BadNumber& error) {
            failOnBadNumber(error, false);
        }

        if (!powerUp()) {
            // Nothing waits for this reader until it is chosen again.
            enterPhase(CardPhase::Idle);
            return;
        }
        saver_.markCardLogUnsaved();
        if (state.connection.AtrLength <= kShortestAtr) {
            // A short ATR ends here, FAILED without a command.
            endCard(false);
            return;
        }
        LogAtr(context_.log, receivedAtr());
        if (pseLoopMode_) {
            startPseLoop();
            return;
        }
        if (scriptRun_->checkAtr(receivedAtr()) == ScriptRun::Outcome::CheckFailed) {
            // A card whose ATR breaks the rules gets no command at all.
            endCard(true, false);
            return;
        }
        startCommandScript();
    });
}

void CardCycle::presumeFailed() {
    showVerdict(Verdict::Failed);
    shownSeconds_ = 0.0;
    shownSecondsText_.clear();
    passedRounds_ = 0;
    cardInPseLoop_ = false;
    removalWatch_.forget();
}

bool CardCycle::powerUp() {
    TestState& state = context_.state;
    const ReaderEntry* entry = discovery_.listedReader(reader_);
    if (entry == nullptr) {
        // No list entry stands for the reader any more: nothing to power up.
        context_.panel.setCycleStatus({CycleState::PowerUpFailed});
        return false;
    }
    releaseLeftoverConnection();
    removalWatch_.follow(FullReaderName(*entry));
    Connection& connection = state.connection;
    connection.AtrLength = kAtrCapacity;
    state.lReturn = context_.gate.call([&connection, reader = std::string(entry->szReader)] {
        return InitReader_WIN(connection.hContext, reader.c_str(), &connection.hCard,
                              &connection.dwActiveProtocol, &connection.dwState,
                              connection.AtrBuffer.data(), &connection.AtrLength);
    });
    savedAtEnd_ = false;
    scriptRun_->newCard();
    const bool poweredUp = state.lReturn == XBR_SUCCESS;
    const std::span<const uint8_t> atr = poweredUp ? receivedAtr() : std::span<const uint8_t>();
    recorder_.start(
        QString::fromLocal8Bit(removalWatch_.reader()),
        QByteArray(reinterpret_cast<const char*>(atr.data()), static_cast<qsizetype>(atr.size())));
    if (!poweredUp) {
        // The card stays FAILED on the panel: a finished card, whose failure came first.
        recorder_.tally().recordFailure(QStringLiteral("InitReader"), state.lReturn);
        context_.logReturnCodeName();
        // A tested card all the same: its log tells why it failed, and Auto Save keeps it.
        saver_.markCardLogUnsaved();
        context_.panel.setCycleStatus({CycleState::PowerUpFailed});
        concludeCard({.ending = CardEnding::Failed, .watchRemoval = false});
        return false;
    }
    return true;
}

void CardCycle::releaseLeftoverConnection() {
    // A pass, a short ATR or a PSE loop leaves its connection open. pcsc-lite keeps such a
    // handle holding the reader exclusively even after its card has gone, and would refuse
    // the next power-up as a sharing violation: release it first. It belongs to the card
    // before, so a failure to release it is not this card's to log.
    Connection& connection = context_.state.connection;
    if (connection.hCard == 0) return;
    context_.gate.call([card = connection.hCard] { return CloseReader_WIN(card); });
    connection.hCard = 0;
}

std::span<const uint8_t> CardCycle::receivedAtr() const {
    const Connection& connection = context_.state.connection;
    return {connection.AtrBuffer.data(), std::min(connection.AtrLength, kAtrCapacity)};
}

void CardCycle::startPseLoop() {
    // A fresh power-up starts the loop over with the SELECT; the card has no verdict until
    // the loop ends (see stepPseLoop).
    context_.state.PseRound = 0;
    cardInPseLoop_ = true;
    showVerdict(Verdict::None);
    enterPhase(CardPhase::PseLoop);
}

void CardCycle::startCommandScript() {
    enterPhase(CardPhase::RunningScript);
    Zarnek_Time(&runStart_, &runEnd_, 1);
    startCardDeadline();
    runCommandScript();
}

void CardCycle::watchRemoval() {
    context_.handle([&] {
        OperatorPanel& panel = context_.panel;
        int32_t cardPresent = 0;
        if (cardPresence(&cardPresent) != XBR_SUCCESS) {
            settleRemoval(false);
            context_.logReturnCodeName();
            serviceLostOn(context_.state.lReturn);
            return;
        }
        if (removalWatch_.unsettled(cardPresent != 0)) return;
        settleRemoval(cardPresent == 0);
        if (cardPresent != 0) {
            panel.setCycleStatus({refusedCard_ ? CycleState::PinRefused : CycleState::RemoveCard});
            return;
        }
        refusedCard_.reset();
        panel.setCycleStatus({CycleState::DetectingCard});
        if (panel.autoSaveChecked() && !std::exchange(savedAtEnd_, false)) saver_.saveCardLog();

        saver_.clearCardLog();
        autoReload_.stop(true);
        context_.state.PseRound = 0;
        enterPhase(CardPhase::WaitingForCard);
    });
}

void CardCycle::stepPseLoop() {
    context_.handle([&] {
        OperatorPanel& panel = context_.panel;
        if (panel.cardDrawChecked()) {
            int32_t cardPresent = 1;
            context_.state.lReturn = cardPresence(&cardPresent);
            if (context_.state.lReturn == XBR_SUCCESS && cardPresent == 0) {
                panel.setCycleStatus({CycleState::DetectingCard});
                // Taken out before it ended the loop itself.
                concludeCard({.ending = CardEnding::CardRemoved, .verdict = Verdict::Failed});
                return;
            }
        }
        if (pseLoop_->Step(panel.powerDownChecked())) {
            // The card's answer with 70 hex is the loop's own end. A failed exchange may be
            // the card's removal, which the removal watch tells.
            if (context_.state.lReturn == XBR_SUCCESS) {
                concludeCard({.ending = CardEnding::Completed, .verdict = Verdict::Pass});
            } else {
                concludeCard({.untilRemovalSeen = true});
            }
        }
    });
}

void CardCycle::loopCountEdited() {
    context_.handle([&] {
        LoopCountSetting setting{};
        try {
            setting = CheckLoopCount(context_.panel.loopCountText());
        } catch (const BadNumber&) {
            // Typing is free: a text that is no number (yet) is the affair of the card that
            // needs it, which fails on it with the error box (see loopCountForRound).
            return;
        }
        context_.state.LoopCount = setting.loopCount;
        // The window raises the change event again for the corrected text.
        if (setting.correctedText) context_.panel.setLoopCountText(*setting.correctedText);
    });
}

}  // namespace qel
