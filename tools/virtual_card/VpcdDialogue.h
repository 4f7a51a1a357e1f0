// What the card does with each message that vpcd sends, apart from the socket: control
// bytes, commands and the fault plan. The session carries out the returned turn.
#ifndef QEL_VCARD_VPCD_DIALOGUE_H
#define QEL_VCARD_VPCD_DIALOGUE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "CardOptions.h"
#include "FaultPlan.h"
#include "VirtualCard.h"

namespace qel::vcard {

struct Turn {
    std::optional<Bytes> answer;         // sent back to vpcd, if any
    std::chrono::milliseconds delay{0};  // waited before the answer is sent
    bool leave = false;                  // leave the reader (after the answer, if there is one)
};

class VpcdDialogue {
  public:
    using Note = std::function<void(std::string_view)>;

    VpcdDialogue(const CardOptions& options, Note note);

    Turn onMessage(std::span<const std::uint8_t> message);

  private:
    Turn onControl(std::uint8_t control);
    Turn onCommand(std::span<const std::uint8_t> command);

    VirtualCard card_;
    FaultPlan faults_;
    Note note_;
    // The ATR that follows a power-up or a reset is noted once: pcscd also asks for it about
    // twice a second only to see that the card is there.
    bool noteNextAtr_ = false;
};

}  // namespace qel::vcard

#endif
