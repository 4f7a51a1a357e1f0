// The payment system environment "1PAY.SYS.DDF01" as a chain of canned responses. A terminal
// that hands each response back as its next command walks the chain; the response whose
// third byte is 70 hex tells it to stop.
#ifndef QEL_VCARD_PSE_CHAIN_H
#define QEL_VCARD_PSE_CHAIN_H

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Apdu.h"

namespace qel::vcard {

inline constexpr std::string_view kPseName = "1PAY.SYS.DDF01";

// count responses (count >= 1), each ending in 90 00: the file control information of the
// directory (6F ...), then count - 2 responses that do not end the loop, then one whose
// third byte is 70. A chain of one holds only the file control information.
std::vector<Bytes> defaultPseChain(std::size_t count);

bool isPseSelect(const Apdu& apdu);

class PseChain {
  public:
    explicit PseChain(std::vector<Bytes> responses);

    // The answer to the SELECT of the directory: the chain's first response.
    Bytes begin();

    // The next response when the command is exactly the previous response of the chain.
    // Any other command leaves the chain, so only an unbroken walk moves it on.
    std::optional<Bytes> follow(std::span<const std::uint8_t> command);

    void leave() { position_.reset(); }

  private:
    std::vector<Bytes> responses_;
    std::optional<std::size_t> position_;
};

}  // namespace qel::vcard

#endif
