#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "control/CardPhase.h"
#include "control/EngineContext.h"
#include "control/PinSetting.h"
#include "control/RemovalWatch.h"
#include "results/CardOutcome.h"

namespace qel {

namespace script {
struct ScriptFile;
}

class ApduExchange;
class AutoReload;
class BadNumber;
class CardRecorder;
class CommandScript;
class PseLoop;
class ReaderDiscovery;
class ResultSaver;
class ScriptRun;

// The road of one card: detection, the count-down, power-up with the ATR, the command
// script (or the PSE loop) with its verdict and time, and the wait for the card's removal.
// Where the road stands is a CardPhase; every ending goes through concludeCard. What the
// card is sent and how its answers are read is ScriptRun's; what the removal watch knows
// of the card powered up last is RemovalWatch's.
class CardCycle {
  public:
    CardCycle(EngineContext& context, ReaderDiscovery& discovery, ResultSaver& saver,
              AutoReload& autoReload, CardRecorder& recorder, const TestCardPin& pin);
    ~CardCycle();

    QTimer& waitTimeTimer() { return *waitTimeTimer_; }
    QTimer& cardDetectTimer() { return *cardDetectTimer_; }
    QTimer& cardDrawTimer() { return *cardDrawTimer_; }
    QTimer& pseLoopTimer() { return *pseLoopTimer_; }

    // Where the card's road stands. Each phase that waits for a tick has its timer running,
    // and only that one.
    CardPhase phase() const { return phase_; }
    // A save failed: the removal watch, which would save again and empty the log, stops.
    void stopRemovalWatch();

    // The longest a card's test may take (in a non-stop run, one round); zero for no limit.
    // A card over it is FAILED with "timeout" at its command.
    void setCardTimeout(std::chrono::seconds limit) { cardTimeout_ = limit; }

    // With PSE loop mode on, a test run that has powered the card up and logged its ATR
    // starts PseLoopTimer instead of the command script.
    void setPseLoopMode(bool on) { pseLoopMode_ = on; }

    // What a card's verdict stands on, from the next card on (see VerdictMode).
    void setVerdictMode(VerdictMode mode);
    // The script the cards from the next on run; none: the built-in one (see ScriptRun).
    void setScript(std::optional<script::ScriptFile> file);

    // Whether a non-stop run whose card is taken out after passed rounds ends PASS, with
    // the rounds it passed: where nobody unticks "Loop Non Stop", the removal is the end
    // such a run waits for. Off, the exchange that met no card fails it, as the window has it.
    void setRemovalEndsNonStopRun(bool on) { removalEndsNonStopRun_ = on; }

    void lookForCard();
    void countDown();
    void watchRemoval();
    void stepPseLoop();
    void runNonStopRound();
    void loopCountEdited();

    // A stop request (closing, a signal, Reload, a new choice of reader) during a non-stop
    // run: the card is finished as its rounds so far have it, its record line written and,
    // with Auto Save, its log saved; then its removal is waited for as after any card.
    void endRun();

    // Whether the reader powered up last still holds its card; see ReaderDiscovery.
    int32_t cardPresence(int32_t* cardPresent);

    // A reader was accepted: waits for a card in the reader of this full name, with no
    // verdict shown; the status line tells what a first look found. Detection
    // and power-up look at that reader, whatever the list box shows by then: typing over
    // its text chooses nothing.
    void startDetection(const std::string& reader);
    // The cycle ends whatever it does for its reader: a non-stop run is finished as a stop
    // request has it, and the countdown, the PSE loop, the removal watch and a pending
    // auto reload end.
    void end();
    // A Reload or a new choice of reader: end(), then, with Auto Save, a tested card's log
    // that its removal would have saved is saved (a failed save throws, the log kept).
    void leaveReader();
    // A new choice of reader: leaveReader(), then the card connection that a passed card
    // left open is let go of, since it holds the old reader for this window alone and
    // another tester may take that reader at once. (A Reload closes it with the context.)
    void leaveReaderForAnother();

    CommandScript& script();

  private:
    // Moves to `phase`: its timer (re)starts, every other timer of the cycle stops.
    void enterPhase(CardPhase phase);

    // The steps of WaitTimeTimer once the count-down is over.

    // Until its test says otherwise, the card counts as FAILED with no time: a failed
    // power-up finishes it so.
    void presumeFailed();
    // Powers up the card of the selected reader and starts its record. False when no
    // reader is there to power up, or when the power-up failed: that card is finished.
    bool powerUp();
    void releaseLeftoverConnection();
    // The ATR as the last power-up left it, cut to the buffer's capacity.
    std::span<const uint8_t> receivedAtr() const;
    void startPseLoop();
    // The card's time and its time limit start with its first command.
    void startCommandScript();

    // Whether the accepted reader is listed with a card in it.
    bool cardListed();

    void showCountdown(int32_t seconds);
    void showVerdict(Verdict verdict);
    // No verdict and no time on the panel.
    void clearResults();
    void showSeconds(double seconds);
    // The card's verdict as it stands on the panel now is its last, unless another is given.
    void finishCard(CardEnding ending, std::optional<Verdict> verdict = std::nullopt);
    // How a card's test ends, for concludeCard.
    struct Conclusion {
        CardEnding ending = CardEnding::Failed;
        // The verdict the card ends with; none: the one the panel shows stands.
        std::optional<Verdict> verdict = std::nullopt;
        // Its verdict waits for the removal watch's look (see settleRemoval): nothing is
        // finished or recorded yet.
        bool untilRemovalSeen = false;
        // With "Auto Save" ticked, its log is saved now rather than at its removal.
        bool saveNow = false;
        // Its removal is watched for; not after a failed power-up, which waits for the reader
        // to be chosen again, nor where the watch itself ends the card.
        bool watchRemoval = true;
    };
    // The one place where a card ends: the removal watch starts, the card's time limit ends,
    // its verdict is shown and its record line written (or left to the removal watch), and
    // its log saved when the ending asks for it.
    void concludeCard(const Conclusion& end);
    // The card's ending as its verdict tells it, for a test that ran to its end or failed.
    CardEnding endingByVerdict() const;
    // A non-stop card or a PSE loop whose exchange failed is finished once the removal
    // watch has looked: `gone` when the card had been taken out.
    void settleRemoval(bool gone);
    // Runs the script's first commands, then its rounds until the loop count, a failure or
    // the start of a non-stop run, which goes on through nonStopRoundTimer.
    void runCommandScript();
    // A round is counted towards the loop count unless "Loop Non Stop" is ticked.
    enum class Round { Failed, CheckFailed, Counted, NonStop };
    Round runRound();
    // The loop count of the round about to run; a box that holds no number fails the card.
    int32_t loopCountForRound();
    // A box the card's test needs holds no whole number: the card is finished FAILED at
    // that box (`poweredUp` false: before its power-up), its removal is waited for as after
    // any card, and the error is thrown on for the report.
    [[noreturn]] void failOnBadNumber(const BadNumber& error, bool poweredUp);
    // The card refused the PIN: it gets no VERIFY again until it has been taken out.
    void refusePin();
    // The card found in the selected reader is the one that refused the PIN.
    bool refusedCardIn(const std::string& reader, uint32_t events) const;
    // The card's test is over, passed or failed: with the code in lReturn, logged, or
    // (`transportFailure` false) by a check whose line is logged already. A failed card is
    // powered down first. `removalMayEndIt`: the failure may be the card's removal, which
    // the removal watch tells.
    void endCard(bool failed, bool transportFailure = true, bool removalMayEndIt = false);
    void startCardDeadline();
    void saveAtEnd();
    void powerDown();
    bool serviceLostOn(int32_t listingCode);

    EngineContext& context_;
    ReaderDiscovery& discovery_;
    ResultSaver& saver_;
    AutoReload& autoReload_;
    CardRecorder& recorder_;
    RemovalWatch removalWatch_;
    std::unique_ptr<ApduExchange> exchange_;
    std::unique_ptr<ScriptRun> scriptRun_;
    std::unique_ptr<PseLoop> pseLoop_;

    QTimer* waitTimeTimer_;
    QTimer* cardDetectTimer_;
    QTimer* cardDrawTimer_;
    QTimer* pseLoopTimer_;
    // Runs the next round of a non-stop run, so that the event loop, and with it a stop
    // request, a Reload or a new choice of reader, gets a turn between two rounds.
    QTimer* nonStopRoundTimer_;

    CardPhase phase_ = CardPhase::Idle;
    bool pseLoopMode_ = false;
    // The card that refused the PIN, as its reader and the service's count of card events
    // there: a count that moves on means it was taken out, and the guard is lifted.
    struct RefusedCard {
        std::string reader;
        uint32_t events = 0;
    };
    std::optional<RefusedCard> refusedCard_;
    std::chrono::seconds cardTimeout_{0};
    // The run's start for its seconds, and the rounds counted so far.
    int64_t runStart_ = 0;
    int64_t runEnd_ = 0;
    int32_t round_ = 0;
    // The rounds that passed, counted or not.
    int32_t passedRounds_ = 0;
    bool removalEndsNonStopRun_ = false;
    // Detection began where a card was listed, and the status line has told nothing yet: it
    // tells "insert card" if the first tick finds none.
    bool emptyUntold_ = false;
    // The card under test runs the PSE loop.
    bool cardInPseLoop_ = false;
    // The card's log was saved when its test ended (a stop, a time limit): its removal
    // saves nothing more.
    bool savedAtEnd_ = false;
    // The full PC/SC name of the reader the operator accepted last.
    std::string reader_;
    // What the panel shows of the card under test, for its outcome.
    Verdict shownVerdict_ = Verdict::None;
    QString shownSecondsText_;
    double shownSeconds_ = 0.0;
};

}  // namespace qel
