// Short command APDUs of ISO/IEC 7816-3/-4 and the status words this card answers with.
#ifndef QEL_VCARD_APDU_H
#define QEL_VCARD_APDU_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "Hex.h"

namespace qel::vcard {

namespace sw {
inline constexpr std::uint16_t kOk = 0x9000;
inline constexpr std::uint16_t kTriesLeft = 0x63C0;  // low nibble: tries left
inline constexpr std::uint16_t kWrongLength = 0x6700;
inline constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
inline constexpr std::uint16_t kPinBlocked = 0x6983;
inline constexpr std::uint16_t kNoCurrentEf = 0x6986;
inline constexpr std::uint16_t kFileNotFound = 0x6A82;
inline constexpr std::uint16_t kRecordNotFound = 0x6A83;
inline constexpr std::uint16_t kWrongP1P2 = 0x6A86;
inline constexpr std::uint16_t kWrongLe = 0x6C00;  // low byte: the exact length
inline constexpr std::uint16_t kUnknownIns = 0x6D00;
inline constexpr std::uint16_t kUnknownCla = 0x6E00;
}  // namespace sw

struct Apdu {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    Bytes data;                     // empty when there is no Lc
    std::optional<std::size_t> ne;  // bytes expected; Le 00 means 256
};

// Cases 1 to 4 with short lengths; nothing when the length bytes do not fit the command.
std::optional<Apdu> parseApdu(std::span<const std::uint8_t> command);

Bytes statusOnly(std::uint16_t statusWord);
void appendStatus(Bytes& response, std::uint16_t statusWord);

}  // namespace qel::vcard

#endif
