#pragma once

#include <cstdint>
#include <span>

#include "control/TestState.h"

namespace qel {

class ApduExchange;

// What the selection loop does with a response of the card: the loop ends at a response
// with 70 hex in its third byte; any other response of six bytes or more goes back to the
// card as the next command; a shorter one starts the loop over with the SELECT.
enum class PseNext { End, Forward, StartOver };
PseNext NextPseStep(std::span<const uint8_t> response);

// The selection loop of the payment system environment: SELECT "1PAY.SYS.DDF01", then each
// response of the card goes back to it as the next command. The Command buffer carries
// the next command from one step to the next.
class PseLoop {
  public:
    // `round` counts the commands sent since the last card removal (the record's PseRound).
    PseLoop(CommandBuffer& buffer, const CommandTemplates& commands, int32_t& round,
            ApduExchange& exchange)
        : buffer_(buffer), commands_(commands), round_(round), exchange_(exchange) {}

    // One exchange of the loop. Returns true when the loop has come to its end: the card
    // answered with 70 hex in the third byte, or an exchange failed while `endOnFailure`.
    bool Step(bool endOnFailure);

  private:
    void LoadSelect();

    CommandBuffer& buffer_;
    const CommandTemplates& commands_;
    int32_t& round_;
    ApduExchange& exchange_;
};

}  // namespace qel
