/*
 * Runs a card's commands and judges each answer. The commands are either CommandScript's built-in
 * opening and update/read rounds, or the items of a loaded script file. Each exchange leaves its
 * code in state_.lReturn, and a non-success code ends the run as Failed. A response that fails a
 * check adds a log line and a tally entry, and ends the run as CheckFailed. Checks apply only in
 * strict mode, but a refused PIN goes to pinRefused_ in every mode.
 */
#include "control/ScriptRun.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "commands/ApduExchange.h"
#include "commands/CommandScript.h"
#include "commands/PseLoop.h"
#include "control/MessageLog.h"
#include "control/ServiceGate.h"
#include "control/TestState.h"
#include "results/CardTally.h"
#include "script/AnswerMatch.h"

namespace qel {

namespace {

template <std::size_t N>
std::span<const uint8_t> Bytes(const std::array<uint8_t, N>& buffer, uint32_t length) {
    // The recorded length is capped at the buffer size: with N of 4 and a length of 10, the span
    // holds only 4 bytes.
    return {buffer.data(), std::min<std::size_t>(length, N)};
}

// What strict mode holds a script's command to when the script expects no status word:
// the built-in script's rule for a selection.
const std::vector<script::StatusPattern>& StrictStatuses() {
    // A function-local static, built on the first call and shared by every later strict check.
    static const std::vector<script::StatusPattern> statuses{
        {{0x90, 0xFF}, {0x00, 0xFF}},
        {{0x61, 0xFF}, {0x00, 0x00}},
    };
    return statuses;
}

}  // namespace

ScriptRun::ScriptRun(TestState& state, ApduExchange& exchange, ServiceGate& gate,
                     const TestCardPin& pin, MessageLog& log, CardTally& tally,
                     std::function<void()> pinRefused)
    : state_(state),
      exchange_(exchange),
      gate_(gate),
      pin_(pin),
      log_(log),
      tally_(tally),
      pinRefused_(std::move(pinRefused)),
      script_(std::make_unique<CommandScript>(state.Commands, state.RecordNumber, exchange, pin)) {}

ScriptRun::~ScriptRun() = default;

ScriptRun::Outcome ScriptRun::checkAtr(std::span<const uint8_t> atr) {
    if (!strict()) return Outcome::Passed;
    const std::optional<CheckFailure> failure = CheckAtr(atr);
    if (!failure) return Outcome::Passed;
    failCheck(*failure);
    return Outcome::CheckFailed;
}

ScriptRun::Outcome ScriptRun::opening() {
    // A loaded script replaces the built-in sequence; its once items stand in for the four opening
    // commands.
    if (file_) return runItems(file_->items.once);
    // Member pointers called on script_ in this order. The first failed exchange or check stops
    // the rest from being sent.
    for (auto command : {&CommandScript::SelectPF, &CommandScript::VerifyPin,
                         &CommandScript::SelectDF, &CommandScript::SelectEF}) {
        state_.lReturn = ((*script_).*command)();
        // A transport failure returns before readAnswer, so nothing is tallied here and lReturn
        // keeps the failing code.
        if (state_.lReturn != XBR_SUCCESS) return Outcome::Failed;
        if (const Outcome answer = readAnswer(); answer != Outcome::Passed) return answer;
    }
    return Outcome::Passed;
}

ScriptRun::Outcome ScriptRun::round(int32_t loopCount) {
    if (file_) return runItems(file_->items.body);
    // Each round updates a record and then reads it, both with the loop count.
    for (auto command : {&CommandScript::UpdateRec, &CommandScript::ReadRec}) {
        state_.lReturn = ((*script_).*command)(loopCount);
        if (state_.lReturn != XBR_SUCCESS) return Outcome::Failed;
        if (const Outcome answer = readAnswer(); answer != Outcome::Passed) return answer;
    }
    return Outcome::Passed;
}

ScriptRun::Outcome ScriptRun::readAnswer() {
    const CommandBuffer& buffer = state_.buffer;
    const auto command = Bytes(buffer.SendBuffer, buffer.SendLength);
    const auto response = Bytes(buffer.RecvBuffer, buffer.RecvLength);
    // The PIN refusal is reported before the strict test, so it is also reported outside strict
    // mode.
    if (PinRefused(command, response)) pinRefused_();
    if (!strict()) return Outcome::Passed;
    const std::optional<CheckFailure> failure = checks_.check(command, response);
    if (!failure) return Outcome::Passed;
    failCheck(*failure);
    return Outcome::CheckFailed;
}

void ScriptRun::failCheck(const CheckFailure& failure) {
    // Every failed check, whichever method found it, goes both to the message log and to the
    // tally.
    log_.appendLine(failure.logLine);
    tally_.recordFailure(failure.command, failure.check);
}

ScriptRun::Outcome ScriptRun::runItems(const std::vector<script::ScriptItem>& items) {
    for (const script::ScriptItem& item : items) {
        // Any item that is not a command is taken as a reset; resetCard then tells cold from warm
        // by its kind.
        const Outcome outcome =
            item.kind == script::ScriptItem::Kind::Command ? runCommand(item) : resetCard(item);
        if (outcome != Outcome::Passed) return outcome;
    }
    return Outcome::Passed;
}

ScriptRun::Outcome ScriptRun::runCommand(const script::ScriptItem& item) {
    // The item builds its bytes with the PIN's raw bytes, so the PIN never passes through a
    // string.
    state_.lReturn = exchange_.Exchange(item.commandBytes(pin_.bytes()));
    if (state_.lReturn != XBR_SUCCESS) return Outcome::Failed;
    if (item.pse) {
        // The selection loop's rule, up to its end; a response too short to send back ends
        // it too, and the item's expectations judge the last response.
        CommandBuffer& buffer = state_.buffer;
        // Each forwarded response is loaded as the next command unchanged. A failed exchange
        // leaves the loop at once as Failed.
        while (NextPseStep(Bytes(buffer.RecvBuffer, buffer.RecvLength)) == PseNext::Forward) {
            buffer.load(Bytes(buffer.RecvBuffer, buffer.RecvLength));
            state_.lReturn = exchange_.ExchangeLoaded();
            if (state_.lReturn != XBR_SUCCESS) return Outcome::Failed;
        }
    }
    return judgeAnswer(item);
}

ScriptRun::Outcome ScriptRun::judgeAnswer(const script::ScriptItem& item) {
    const CommandBuffer& buffer = state_.buffer;
    const auto response = Bytes(buffer.RecvBuffer, buffer.RecvLength);
    if (PinRefused(Bytes(buffer.SendBuffer, buffer.SendLength), response)) pinRefused_();
    std::optional<QString> mismatch;
    // The strict statuses go into a copy that keeps the item's data, so the data expectation still
    // applies and the item is left unchanged.
    if (strict() && !item.statuses) {
        script::ScriptItem held;
        held.statuses = StrictStatuses();
        held.data = item.data;
        mismatch = script::AnswerMismatch(held, response);
    } else {
        mismatch = script::AnswerMismatch(item, response);
    }
    if (!mismatch) return Outcome::Passed;
    failCheck({*mismatch, placeOf(item), QStringLiteral("Check failed: ") + *mismatch});
    return Outcome::CheckFailed;
}

ScriptRun::Outcome ScriptRun::resetCard(const script::ScriptItem& item) {
    // A ColdReset item cuts the card's power; any other reset kind asks for a warm reset.
    const XBR_DWORD disposition =
        item.kind == script::ScriptItem::Kind::ColdReset ? SCARD_UNPOWER_CARD : SCARD_RESET_CARD;
    // The call writes into the record alone: the gate may stop waiting for it while it runs.
    Connection& connection = state_.connection;
    // Set to the full capacity before each reset, so the length of an earlier, shorter ATR does
    // not carry over into this call.
    connection.AtrLength = kAtrCapacity;
    state_.lReturn = gate_.cardCommand([&connection, disposition] {
        return ResetCard_WIN(connection.hCard, disposition, &connection.dwActiveProtocol,
                             &connection.dwState, connection.AtrBuffer.data(),
                             &connection.AtrLength);
    });
    if (state_.lReturn != XBR_SUCCESS) {
        // A failed reset is tallied with its return code but adds no log line, unlike a failed
        // check.
        tally_.recordFailure(placeOf(item), state_.lReturn);
        return Outcome::Failed;
    }
    const auto atr = Bytes(connection.AtrBuffer, connection.AtrLength);
    LogAtr(log_, atr);
    if (!strict()) return Outcome::Passed;
    std::optional<CheckFailure> failure = CheckAtr(atr);
    if (!failure) return Outcome::Passed;
    // CheckAtr's failure is given this item's file and line, so the tally points at the reset
    // item.
    failure->command = placeOf(item);
    failCheck(*failure);
    return Outcome::CheckFailed;
}

QString ScriptRun::placeOf(const script::ScriptItem& item) const {
    return QStringLiteral("%1:%2").arg(file_ ? file_->name : QString()).arg(item.line);
}

}  // namespace qel
