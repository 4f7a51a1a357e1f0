#include "control/RemovalWatch.h"

#include <utility>

#include "control/ReaderDiscovery.h"

namespace qel {

int32_t RemovalWatch::cardPresence(int32_t* cardPresent) {
    uint32_t events = 0;
    const int32_t code = discovery_.cardPresence(reader_, cardPresent, &events);
    // A card swapped faster than the watch polls is another card: the one tested has gone.
    if (code == XBR_SUCCESS && *cardPresent != 0 && events != events_) *cardPresent = 0;
    return code;
}

void RemovalWatch::awaitEnding() {
    endingWaits_ = true;
    looks_ = 0;
}

bool RemovalWatch::unsettled(bool cardPresent) {
    // The service notices a card taken out at its next poll of the reader, up to half a
    // second after the exchange that met no card (later on a loaded machine): a card still
    // listed is failed only once it has stayed through several looks.
    constexpr int kLooksBeforeStillIn = 4;
    return endingWaits_ && cardPresent && ++looks_ < kLooksBeforeStillIn;
}

bool RemovalWatch::settle() {
    return std::exchange(endingWaits_, false);
}

}  // namespace qel
