// Misbehaviour on request: leave the reader, fall silent, or answer slowly. Counts only
// command APDUs, never the reader's power and ATR requests, so that a plan does not depend
// on how often the service happens to poll.
#ifndef QEL_VCARD_FAULT_PLAN_H
#define QEL_VCARD_FAULT_PLAN_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace qel::vcard {

struct FaultSettings {
    std::optional<std::uint64_t> leaveAfter;  // commands answered, then the card leaves
    std::optional<std::uint8_t> leaveAtIns;   // this command is not answered: the card leaves
    std::optional<std::uint64_t> muteAfter;   // commands answered, then nothing at all
    std::chrono::milliseconds delay{0};       // before each answer
    // One command, counted from 1, answered this much later than the others.
    std::optional<std::pair<std::uint64_t, std::chrono::milliseconds>> slowCommand;
};

class FaultPlan {
  public:
    enum class Action { Answer, Leave, Ignore };

    explicit FaultPlan(FaultSettings settings) : settings_(settings) {}

    // Once silent, the card ignores every message, ATR requests included: answering those
    // while a command waits would hand the reader an ATR as the command's response.
    bool silent() const { return silent_; }

    Action beforeCommand(std::uint8_t ins);
    Action afterAnswer();
    // The wait before the answer to the command about to be answered.
    std::chrono::milliseconds delayOfAnswer() const;

  private:
    FaultSettings settings_;
    std::uint64_t answered_ = 0;
    bool silent_ = false;
};

}  // namespace qel::vcard

#endif
