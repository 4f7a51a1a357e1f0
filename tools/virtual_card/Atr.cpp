#include "Atr.h"

#include <algorithm>
#include <string_view>

namespace qel::vcard {

std::uint8_t atrCheckByte(std::span<const std::uint8_t> withoutTck) {
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < withoutTck.size(); ++i) check ^= withoutTck[i];
    return check;
}

Bytes defaultAtr() {
    // TS 3B; T0 8F: TD1 follows, 15 historical bytes; TD1 80: TD2 follows, T=0;
    // TD2 01: T=1. The historical bytes are a proprietary text (category byte 'Q').
    constexpr std::string_view kPrefix = "\x3B\x8F\x80\x01";
    constexpr std::string_view kHistorical = "QEL VCARD 1.2.0";
    static_assert(kHistorical.size() == 15);
    Bytes atr(kPrefix.size() + kHistorical.size() + 1);
    std::ranges::copy(kHistorical, std::ranges::copy(kPrefix, atr.begin()).out);
    atr.back() = atrCheckByte(std::span(atr).first(atr.size() - 1));
    return atr;
}

}  // namespace qel::vcard
