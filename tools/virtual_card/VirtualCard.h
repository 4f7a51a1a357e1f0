// Everything the card answers, apart from the link to the reader: the fixed status words
// that stand in for faults, the payment directory chain, the ISO file system and the echo
// that sweeps lengths.
#ifndef QEL_VCARD_VIRTUAL_CARD_H
#define QEL_VCARD_VIRTUAL_CARD_H

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "IsoCard.h"
#include "PseChain.h"

namespace qel::vcard {

struct CardProfile {
    Bytes atr;
    Bytes pin;
    std::vector<Bytes> pseChain;                        // at least one response
    std::map<std::uint8_t, std::uint16_t> fixedStatus;  // INS -> status word, nothing else done
    // A reader that damages data in transit: READ RECORD of this record answers its first
    // byte with every bit flipped.
    std::optional<std::uint8_t> corruptRecord;
};

class VirtualCard {
  public:
    explicit VirtualCard(CardProfile profile);

    const Bytes& atr() const { return profile_.atr; }

    // One command APDU in, one response (data and SW1 SW2) out.
    Bytes respond(std::span<const std::uint8_t> command);

    // Power off, power on and reset all drop the volatile state.
    void powerCycle();

  private:
    CardProfile profile_;
    IsoCard iso_;
    PseChain pse_;
};

}  // namespace qel::vcard

#endif
