/*
 * Splits a short ISO 7816-4 command APDU into header, data and expected length, and builds the two
 * status bytes of a response.
 */
#include "Apdu.h"

namespace qel::vcard {
namespace {

constexpr std::size_t kHeaderLength = 4;

std::size_t shortLength(std::uint8_t byte) {
    // An Le of 00 asks for 256 bytes.
    return byte == 0 ? 256 : byte;
}

}  // namespace

std::optional<Apdu> parseApdu(std::span<const std::uint8_t> command) {
    if (command.size() < kHeaderLength) return std::nullopt;
    Apdu apdu{command[0], command[1], command[2], command[3], {}, std::nullopt};
    // Four bytes make case 1, with no data and no Le; five bytes make case 2, where the fifth byte
    // is Le.
    if (command.size() == kHeaderLength) return apdu;
    const std::uint8_t first = command[kHeaderLength];
    if (command.size() == kHeaderLength + 1) {
        apdu.ne = shortLength(first);
        return apdu;
    }
    // Lc 00 would open an extended length, which this card does not offer.
    const std::size_t lc = first;
    const std::size_t dataStart = kHeaderLength + 1;
    // Example: 00 A4 04 00 02 3F 00 has Lc 2 and the data 3F 00; one trailing 00 would add an Le
    // of 256, while two trailing bytes refuse the command.
    if (lc == 0 || command.size() < dataStart + lc) return std::nullopt;
    const auto data = command.subspan(dataStart, lc);
    apdu.data.assign(data.begin(), data.end());
    const std::size_t rest = command.size() - dataStart - lc;
    if (rest == 1) {
        apdu.ne = shortLength(command.back());
    } else if (rest != 0) {
        return std::nullopt;
    }
    return apdu;
}

Bytes statusOnly(std::uint16_t statusWord) {
    Bytes response;
    appendStatus(response, statusWord);
    return response;
}

void appendStatus(Bytes& response, std::uint16_t statusWord) {
    // High byte first: 0x6A82 appends 6A, then 82.
    response.push_back(static_cast<std::uint8_t>(statusWord >> 8));
    response.push_back(static_cast<std::uint8_t>(statusWord & 0xFF));
}

}  // namespace qel::vcard
