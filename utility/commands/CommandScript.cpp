/*
 * Runs the test's card commands through ApduExchange, each built from a template kept in the
 * shared TestState. The templates are changed in place. VerifyPin writes the PIN into its
 * template. UpdateRec and ReadRec write the record number into P1 when the loop count is above 1;
 * otherwise P1 keeps whatever value it held last.
 */
#include "commands/CommandScript.h"

#include <algorithm>

#include "commands/ApduExchange.h"
#include "core/Conversions.h"
#include "core/OperatorPanel.h"

namespace qel {

namespace {

constexpr std::size_t kP1 = 2;
constexpr std::size_t kPinOffset = 5;

// Only the low eight bits go into P1, so record 24 becomes 0x18.
uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

CommandScript::CommandScript(TestState& state, ApduExchange& exchange, OperatorPanel& panel,
                             const TestCardPin& pin)
    : state_(state), exchange_(exchange), panel_(panel), pin_(pin) {}

int32_t CommandScript::LoopCountText() const {
    return StrToInt(panel_.loopCountText());
}

int32_t CommandScript::SelectPF() {
    return exchange_.Exchange(state_.Commands.SelectPfCommand);
}

int32_t CommandScript::SelectDF() {
    return exchange_.Exchange(state_.Commands.SelectDfCommand);
}

int32_t CommandScript::SelectEF() {
    return exchange_.Exchange(state_.Commands.SelectEfCommand);
}

int32_t CommandScript::VerifyPin() {
    auto& command = state_.Commands.VerifyPinCommand;
    // Each PIN character is stored as its character code, from byte 5 on, after the command
    // header.
    std::transform(pin_.bytes().begin(), pin_.bytes().end(), command.begin() + kPinOffset,
                   [](char digit) { return static_cast<uint8_t>(digit); });
    return exchange_.Exchange(command);
}

int32_t CommandScript::WriteRec() {
    return exchange_.Exchange(state_.Commands.WriteRecCommand);
}

int32_t CommandScript::UpdateRec() {
    auto& command = state_.Commands.UpdateRecCommand;
    if (LoopCountText() > 1) command[kP1] = LowByte(state_.RecordNumber);
    return exchange_.Exchange(command);
}

int32_t CommandScript::ReadRec() {
    auto& command = state_.Commands.ReadRecCommand;
    if (LoopCountText() > 1) {
        command[kP1] = LowByte(state_.RecordNumber);
        // Only ReadRec moves RecordNumber on, after it has put the current one into P1.
        if (++state_.RecordNumber > kLastRecord) state_.RecordNumber = 1;
    }
    return exchange_.Exchange(command);
}

}  // namespace qel
