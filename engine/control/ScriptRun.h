#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "checks/ResponseChecks.h"
#include "control/PinSetting.h"
#include "results/Verdict.h"
#include "script/CardScript.h"
#include "script/ScriptParser.h"

namespace qel {

class ApduExchange;
class CardTally;
class CommandScript;
class MessageLog;
class ServiceGate;
struct TestState;

// The command script as a card's test runs it: the commands that open the test and those
// of a round, each answer read by the PIN guard and, in strict mode, by the checks. What
// the card is sent lives here alone; the card cycle decides what an outcome means for the
// card (its verdict, its rounds, its end). The script is the built-in one unless a script
// file is given: its items before LOOP open the test, those after it are a round, and
// every expectation it writes is checked whatever the verdict mode.
class ScriptRun {
  public:
    enum class Outcome {
        Passed,
        Failed,       // an exchange failed: its code is in lReturn, not logged yet
        CheckFailed,  // an answer broke a check: its line is logged and counted
    };

    // `pinRefused` is called when the card refuses the PIN, before the outcome is known.
    ScriptRun(TestState& state, ApduExchange& exchange, ServiceGate& gate, const TestCardPin& pin,
              MessageLog& log, CardTally& tally, std::function<void()> pinRefused);
    ~ScriptRun();

    // What the verdicts of the cards from now on stand on.
    void setVerdictMode(VerdictMode mode) { verdictMode_ = mode; }
    bool strict() const { return verdictMode_ == VerdictMode::Strict; }
    // A card was powered up: nothing sent to the card before counts for its checks.
    void newCard() { checks_.reset(); }
    // The script the cards from now on run; none: the built-in one.
    void setScript(std::optional<script::ScriptFile> file) { file_ = std::move(file); }
    // Whether the script has rounds: a script file without LOOP is all opening.
    bool hasRounds() const { return !file_ || file_->items.hasLoop(); }

    // In strict mode, a card whose ATR breaks the rules fails before any command.
    Outcome checkAtr(std::span<const uint8_t> atr);
    // SELECT PF, VERIFY PIN, SELECT DF and SELECT EF (a script's items before LOOP), up to
    // the first that does not pass.
    Outcome opening();
    // One round: UPDATE RECORD and READ RECORD with this loop count (a script's items after
    // LOOP, which the loop count does not change).
    Outcome round(int32_t loopCount);

    // The seven commands one by one, for a front end that sends them itself.
    CommandScript& commands() { return *script_; }

  private:
    // The exchange just made, read by the PIN guard and, in strict mode, by the checks.
    Outcome readAnswer();
    void failCheck(const CheckFailure& failure);
    // A script file's items in order, up to the first that does not pass.
    Outcome runItems(const std::vector<script::ScriptItem>& items);
    Outcome runCommand(const script::ScriptItem& item);
    // The answer to a script's command against what the item expects, and in strict mode
    // against 90 00 or 61 XX where it expects no status word.
    Outcome judgeAnswer(const script::ScriptItem& item);
    Outcome resetCard(const script::ScriptItem& item);
    // "card.script:12": where a script's item stands, as failures tell it.
    QString placeOf(const script::ScriptItem& item) const;

    TestState& state_;
    ApduExchange& exchange_;
    ServiceGate& gate_;
    TestCardPin pin_;
    MessageLog& log_;
    CardTally& tally_;
    std::function<void()> pinRefused_;
    std::unique_ptr<CommandScript> script_;
    VerdictMode verdictMode_ = VerdictMode::Transport;
    ResponseChecks checks_;
    std::optional<script::ScriptFile> file_;
};

}  // namespace qel
