#include "control/ScriptRun.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "commands/CommandScript.h"
#include "control/MessageLog.h"
#include "control/TestState.h"
#include "results/CardTally.h"

namespace qel {

namespace {

std::span<const uint8_t> Bytes(const std::array<uint8_t, kApduCapacity>& buffer, uint32_t length) {
    return {buffer.data(), std::min<std::size_t>(length, kApduCapacity)};
}

}  // namespace

ScriptRun::ScriptRun(TestState& state, ApduExchange& exchange, const TestCardPin& pin,
                     MessageLog& log, CardTally& tally, std::function<void()> pinRefused)
    : state_(state),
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
    for (auto command : {&CommandScript::SelectPF, &CommandScript::VerifyPin,
                         &CommandScript::SelectDF, &CommandScript::SelectEF}) {
        state_.lReturn = ((*script_).*command)();
        if (state_.lReturn != XBR_SUCCESS) return Outcome::Failed;
        if (const Outcome answer = readAnswer(); answer != Outcome::Passed) return answer;
    }
    return Outcome::Passed;
}

ScriptRun::Outcome ScriptRun::round(int32_t loopCount) {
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
    if (PinRefused(command, response)) pinRefused_();
    if (!strict()) return Outcome::Passed;
    const std::optional<CheckFailure> failure = checks_.check(command, response);
    if (!failure) return Outcome::Passed;
    failCheck(*failure);
    return Outcome::CheckFailed;
}

void ScriptRun::failCheck(const CheckFailure& failure) {
    log_.appendLine(failure.logLine);
    tally_.recordFailure(failure.command, failure.check);
}

}  // namespace qel
