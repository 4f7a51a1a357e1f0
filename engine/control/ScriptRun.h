#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "checks/ResponseChecks.h"
#include "control/PinSetting.h"
#include "results/Verdict.h"

namespace qel {

class ApduExchange;
class CardTally;
class CommandScript;
class MessageLog;
struct TestState;

// The command script as a card's test runs it: the commands that open the test and those
// of a round, each answer read by the PIN guard and, in strict mode, by the checks. What
// the card is sent lives here alone; the card cycle decides what an outcome means for the
// card (its verdict, its rounds, its end).
class ScriptRun {
  public:
    enum class Outcome {
        Passed,
        Failed,       // an exchange failed: its code is in lReturn, not logged yet
        CheckFailed,  // an answer broke a check: its line is logged and counted
    };

    // `pinRefused` is called when the card refuses the PIN, before the outcome is known.
    ScriptRun(TestState& state, ApduExchange& exchange, const TestCardPin& pin, MessageLog& log,
              CardTally& tally, std::function<void()> pinRefused);
    ~ScriptRun();

    // What the verdicts of the cards from now on stand on.
    void setVerdictMode(VerdictMode mode) { verdictMode_ = mode; }
    bool strict() const { return verdictMode_ == VerdictMode::Strict; }
    // A card was powered up: nothing sent to the card before counts for its checks.
    void newCard() { checks_.reset(); }

    // In strict mode, a card whose ATR breaks the rules fails before any command.
    Outcome checkAtr(std::span<const uint8_t> atr);
    // SELECT PF, VERIFY PIN, SELECT DF and SELECT EF, up to the first that does not pass.
    Outcome opening();
    // One round: UPDATE RECORD and READ RECORD with this loop count.
    Outcome round(int32_t loopCount);

    // The seven commands one by one, for a front end that sends them itself.
    CommandScript& commands() { return *script_; }

  private:
    // The exchange just made, read by the PIN guard and, in strict mode, by the checks.
    Outcome readAnswer();
    void failCheck(const CheckFailure& failure);

    TestState& state_;
    MessageLog& log_;
    CardTally& tally_;
    std::function<void()> pinRefused_;
    std::unique_ptr<CommandScript> script_;
    VerdictMode verdictMode_ = VerdictMode::Transport;
    ResponseChecks checks_;
};

}  // namespace qel
