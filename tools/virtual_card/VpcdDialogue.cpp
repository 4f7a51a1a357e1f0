#include "VpcdDialogue.h"

#include <utility>

#include "ApduTrace.h"

namespace qel::vcard {
namespace {

constexpr std::uint8_t kPowerOff = 0x00;
constexpr std::uint8_t kPowerOn = 0x01;
constexpr std::uint8_t kReset = 0x02;
constexpr std::uint8_t kGetAtr = 0x04;

}  // namespace

VpcdDialogue::VpcdDialogue(const CardOptions& options, Note note)
    : card_(options.profile), faults_(options.faults), note_(std::move(note)) {}

Turn VpcdDialogue::onMessage(std::span<const std::uint8_t> message) {
    if (faults_.silent()) return {};
    // One byte is always a control byte of vpcd: a 1-byte command cannot be told from it.
    if (message.size() == 1) return onControl(message[0]);
    // Shorter than a command header: vpcd waits for an answer all the same, and a card
    // that gave none would block the caller's transmit for good.
    if (message.size() < 4) {
        note_("> " + toHex(message) + " (shorter than a header)");
        return Turn{statusOnly(sw::kWrongLength), {}, false};
    }
    return onCommand(message);
}

Turn VpcdDialogue::onControl(std::uint8_t control) {
    switch (control) {
        case kPowerOff:
        case kPowerOn:
        case kReset:
            card_.powerCycle();
            note_(control == kPowerOff ? "power off" : control == kPowerOn ? "power on" : "reset");
            noteNextAtr_ = control != kPowerOff;
            return {};
        case kGetAtr:
            if (noteNextAtr_) {
                note_("ATR " + toHex(card_.atr()));
                noteNextAtr_ = false;
            }
            return Turn{card_.atr(), {}, false};
        default:
            note_("unknown control byte " + toHex(std::span(&control, 1)));
            return {};
    }
}

Turn VpcdDialogue::onCommand(std::span<const std::uint8_t> command) {
    note_("> " + traceCommand(command));
    switch (faults_.beforeCommand(command[1])) {
        case FaultPlan::Action::Leave:
            note_("leaving the reader");
            return Turn{std::nullopt, {}, true};
        case FaultPlan::Action::Ignore:
            note_("silent from now on");
            return {};
        case FaultPlan::Action::Answer:
            break;
    }
    Turn turn{card_.respond(command), faults_.delayOfAnswer(), false};
    note_("< " + toHex(*turn.answer));
    if (faults_.afterAnswer() == FaultPlan::Action::Leave) {
        note_("leaving the reader");
        turn.leave = true;
    }
    return turn;
}

}  // namespace qel::vcard
