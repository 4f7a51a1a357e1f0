/*
 * Runs one round of a PSE loop per Step call. The first round and every unusable reply load the
 * stored SELECT command again. A usable reply is copied back as the next command. Step returns
 * true when the loop should end.
 */
#include "commands/PseLoop.h"

#include <algorithm>

#include "commands/ApduExchange.h"

namespace qel {

namespace {

constexpr uint32_t kShortestForwardedResponse = 6;
constexpr uint8_t kEndOfLoopTag = 0x70;

}  // namespace

void PseLoop::LoadSelect() {
    state_.SendLength = kPseSelectLength;
    std::copy(state_.PseSelectCommand.begin(), state_.PseSelectCommand.end(),
              state_.SendBuffer.begin());
}

bool PseLoop::Step(bool endOnFailure) {
    if (state_.PseRound == 0) LoadSelect();
    exchange_.ExchangeLoaded();
    ++state_.PseRound;

    if (state_.lReturn != XBR_SUCCESS) {
        if (endOnFailure) return true;
        LoadSelect();
        return false;
    }
    if (state_.RecvLength < kShortestForwardedResponse) {
        LoadSelect();
        return false;
    }
    // The byte at offset 2 of a reply of six or more bytes ends the loop.
    if (state_.RecvBuffer[2] == kEndOfLoopTag) return true;

    // Clipped to kApduCapacity bytes, so a longer reply is cut short.
    state_.SendLength = std::min(state_.RecvLength, kApduCapacity);
    std::copy_n(state_.RecvBuffer.begin(), state_.SendLength, state_.SendBuffer.begin());
    return false;
}

}  // namespace qel
