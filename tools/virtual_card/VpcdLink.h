// The card's end of vpcd's TCP link: every message is a 2-byte big-endian length and that
// many bytes, in both directions.
#ifndef QEL_VCARD_VPCD_LINK_H
#define QEL_VCARD_VPCD_LINK_H

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "Hex.h"
#include "SignalGate.h"

namespace qel::vcard {

class VpcdLink {
  public:
    enum class Result { Ok, Closed, Stop, Error };

    explicit VpcdLink(const SignalGate& gate) : gate_(gate) {}
    ~VpcdLink();
    VpcdLink(const VpcdLink&) = delete;
    VpcdLink& operator=(const VpcdLink&) = delete;

    // Retries a refused connection until patience runs out, so a card may be started a
    // moment before its reader.
    Result connect(std::uint16_t port, std::chrono::milliseconds patience, std::string& error);
    Result receive(Bytes& message);
    Result send(std::span<const std::uint8_t> message);
    void close();

  private:
    Result readExact(std::uint8_t* into, std::size_t count);

    const SignalGate& gate_;
    int fd_ = -1;
};

}  // namespace qel::vcard

#endif
