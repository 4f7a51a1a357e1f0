// A proprietary command that hands its lengths back, so that a script can sweep every
// short length through a reader: CLA 80 INS EC (no ISO/IEC 7816-4 or payment-system
// meaning), P1 P2 00 00. Its data comes back as it was sent; without data, Le asks for
// that many bytes of 00 01 02 ... (the byte at offset i is i mod 256).
#ifndef QEL_VCARD_ECHO_H
#define QEL_VCARD_ECHO_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "Apdu.h"

namespace qel::vcard {

inline constexpr std::uint8_t kEchoCla = 0x80;
inline constexpr std::uint8_t kEchoIns = 0xEC;

// By class and instruction alone, before the lengths are read.
bool isEcho(std::span<const std::uint8_t> command);

// The answer to a well-formed echo command. A shorter Le than the data gets 6C and the
// data's length, as READ RECORD does; a longer one (Le 00 included) gets the data alone.
Bytes answerEcho(const Apdu& apdu);

// The pattern of a case-2 echo: count bytes, offset i holding i mod 256.
Bytes echoPattern(std::size_t count);

}  // namespace qel::vcard

#endif
