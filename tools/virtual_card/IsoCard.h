// The card's file system and PIN in the manner of ISO/IEC 7816-4: a master file with the
// dedicated file 46 40, under it the record file 00 04 of 24 records of 64 bytes, and a
// PIN of eight bytes with three tries. Knows nothing of sockets; the payment directory is
// answered beside it (PseChain).
#ifndef QEL_VCARD_ISO_CARD_H
#define QEL_VCARD_ISO_CARD_H

#include <XbrTestCardPin.h>

#include <array>
#include <cstdint>

#include "Apdu.h"

namespace qel::vcard {

class IsoCard {
  public:
    static constexpr int kPinTries = 3;
    static constexpr std::size_t kPinLength = xbr::kTestCardPinLength;
    static constexpr std::size_t kRecordCount = 24;
    static constexpr std::size_t kRecordLength = 64;

    explicit IsoCard(Bytes pin);

    Bytes process(const Apdu& apdu);

    // Power off and reset: the security state and the selection are volatile, the try
    // counter and the records are not.
    void powerCycle();

    // The payment directory was selected: no file of ours is current any more.
    void leaveFileSystem();

  private:
    enum class Directory { Master, Application, Foreign };

    Bytes select(const Apdu& apdu);
    Bytes verify(const Apdu& apdu);
    Bytes readRecord(const Apdu& apdu);
    Bytes writeRecord(const Apdu& apdu);
    // 0 when the current file, the security state and P1 allow a record access.
    std::uint16_t recordAccessStatus(const Apdu& apdu) const;

    Bytes pin_;
    int triesLeft_ = kPinTries;
    bool verified_ = false;
    Directory directory_ = Directory::Master;
    bool recordFileSelected_ = false;
    std::array<std::array<std::uint8_t, kRecordLength>, kRecordCount> records_{};
};

}  // namespace qel::vcard

#endif
