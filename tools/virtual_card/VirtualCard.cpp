/*
 * Answers each command in a fixed order: a configured fixed status by INS, then the payment
 * chain's next step on the raw bytes, a class check, parsing, echo, the directory SELECT, and
 * finally the ISO file system.
 */
#include "VirtualCard.h"

#include <utility>

#include "Echo.h"

namespace qel::vcard {

namespace {

constexpr std::uint8_t kInsReadRecord = 0xB2;

}  // namespace

VirtualCard::VirtualCard(CardProfile profile)
    : profile_(std::move(profile)), iso_(profile_.pin), pse_(profile_.pseChain) {}

Bytes VirtualCard::respond(std::span<const std::uint8_t> command) {
    if (command.size() >= 2) {
        if (const auto fixed = profile_.fixedStatus.find(command[1]);
            fixed != profile_.fixedStatus.end()) {
            pse_.leave();
            return statusOnly(fixed->second);
        }
    }
    // Checked before any parsing: a response handed back is no well-formed command.
    if (auto next = pse_.follow(command)) return std::move(*next);

    const bool echo = isEcho(command);
    // Only CLA 00 and the echo's 80 pass; an empty command goes on to the parser.
    if (!command.empty() && command[0] != 0x00 && !echo) return statusOnly(sw::kUnknownCla);
    const auto apdu = parseApdu(command);
    if (!apdu) return statusOnly(sw::kWrongLength);
    if (echo) return answerEcho(*apdu);
    if (isPseSelect(*apdu)) {
        iso_.leaveFileSystem();
        return pse_.begin();
    }
    Bytes response = iso_.process(*apdu);
    // Only a response with data is changed: record 3 answering 41 ... 90 00 becomes BE ... 90 00,
    // while a status alone is left as it is.
    if (apdu->ins == kInsReadRecord && apdu->p1 == profile_.corruptRecord && response.size() > 2) {
        response[0] ^= 0xFF;
    }
    return response;
}

void VirtualCard::powerCycle() {
    iso_.powerCycle();
    pse_.leave();
}

}  // namespace qel::vcard
