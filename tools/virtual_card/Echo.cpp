/*
 * Recognises and answers the echo command; answerEcho runs only after the command has been parsed
 * into an Apdu.
 */
#include "Echo.h"

namespace qel::vcard {

bool isEcho(std::span<const std::uint8_t> command) {
    return command.size() >= 2 && command[0] == kEchoCla && command[1] == kEchoIns;
}

Bytes echoPattern(std::size_t count) {
    Bytes pattern(count);
    for (std::size_t i = 0; i < count; ++i) pattern[i] = static_cast<std::uint8_t>(i & 0xFF);
    return pattern;
}

Bytes answerEcho(const Apdu& apdu) {
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00) return statusOnly(sw::kWrongP1P2);
    if (apdu.data.empty()) {
        // With neither data nor Le, the answer is the OK status alone.
        Bytes response = echoPattern(apdu.ne.value_or(0));
        appendStatus(response, sw::kOk);
        return response;
    }
    // Example: five data bytes with Le 03 get the wrong-Le status carrying 05 and no data.
    if (apdu.ne && *apdu.ne < apdu.data.size()) {
        // Lc is at most 255, so the exact length always fits the status word's low byte.
        return statusOnly(static_cast<std::uint16_t>(sw::kWrongLe | apdu.data.size()));
    }
    Bytes response = apdu.data;
    appendStatus(response, sw::kOk);
    return response;
}

}  // namespace qel::vcard
