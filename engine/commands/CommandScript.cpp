/*
 * Runs each of the test's card commands through the one exchange, from templates held in
 * CommandTemplates. The record commands edit their templates in place, so P1 stays as the last
 * call set it, even for a later call with a loop count of 1.
 */
#include "commands/CommandScript.h"

#include <algorithm>

#include "commands/ApduExchange.h"

namespace qel {

namespace {

constexpr std::size_t kP1 = 2;

uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

CommandScript::CommandScript(CommandTemplates& commands, int32_t& recordNumber,
                             ApduExchange& exchange, const TestCardPin& pin)
    : commands_(commands), recordNumber_(recordNumber), exchange_(exchange), pin_(pin) {}

int32_t CommandScript::SelectPF() {
    return exchange_.Exchange(commands_.SelectPfCommand);
}

int32_t CommandScript::SelectDF() {
    return exchange_.Exchange(commands_.SelectDfCommand);
}

int32_t CommandScript::SelectEF() {
    return exchange_.Exchange(commands_.SelectEfCommand);
}

int32_t CommandScript::VerifyPin() {
    auto& command = commands_.VerifyPinCommand;
    // Each PIN character is sent as its ASCII byte, written over the template just after the
    // VERIFY header.
    std::transform(pin_.bytes().begin(), pin_.bytes().end(), command.begin() + kVerifyHeaderLength,
                   [](char digit) { return static_cast<uint8_t>(digit); });
    return exchange_.Exchange(command);
}

int32_t CommandScript::WriteRec() {
    return exchange_.Exchange(commands_.WriteRecCommand);
}

int32_t CommandScript::UpdateRec(int32_t loopCount) {
    auto& command = commands_.UpdateRecCommand;
    // UpdateRec does not advance the record number, so a ReadRec that follows it targets the same
    // record.
    if (loopCount > 1) command[kP1] = LowByte(recordNumber_);
    return exchange_.Exchange(command);
}

int32_t CommandScript::ReadRec(int32_t loopCount) {
    auto& command = commands_.ReadRecCommand;
    if (loopCount > 1) {
        command[kP1] = LowByte(recordNumber_);
        // Record 24 moves to 25, past kLastRecord, and wraps to 1.
        if (++recordNumber_ > kLastRecord) recordNumber_ = 1;
    }
    return exchange_.Exchange(command);
}

}  // namespace qel
