// One insertion of the card: answers vpcd's control bytes and commands until vpcd closes
// the link, a stop signal arrives or the fault plan takes the card out.
#ifndef QEL_VCARD_CARD_SESSION_H
#define QEL_VCARD_CARD_SESSION_H

#include <ostream>

#include "CardOptions.h"
#include "SignalGate.h"
#include "VpcdDialogue.h"
#include "VpcdLink.h"

namespace qel::vcard {

class CardSession {
  public:
    CardSession(const CardOptions& options, const SignalGate& gate, std::ostream& log);

    // The process's exit status.
    int run();

  private:
    VpcdLink::Result handle(const Bytes& message, bool& leave);
    void note(std::string_view text);

    const CardOptions& options_;
    const SignalGate& gate_;
    std::ostream& log_;
    VpcdDialogue dialogue_;
    VpcdLink link_;
};

}  // namespace qel::vcard

#endif
