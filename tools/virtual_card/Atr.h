// Answers to reset: the card's default one and the check byte that ATRs offering T=1 need.
#ifndef QEL_VCARD_ATR_H
#define QEL_VCARD_ATR_H

#include <cstdint>
#include <span>

#include "Hex.h"

namespace qel::vcard {

// XOR of every byte from T0 on: what TCK must be so that T0..TCK XOR to zero.
std::uint8_t atrCheckByte(std::span<const std::uint8_t> withoutTck);

// T=0 and T=1 offered (so the service negotiates T=1), 15 historical bytes, correct TCK.
Bytes defaultAtr();

}  // namespace qel::vcard

#endif
