#pragma once

#include <cstdint>
#include <string>

namespace qel {

class ReaderDiscovery;

// What the removal watch knows of the card powered up last: the reader it follows, whether
// that card is still in (a card swapped in between two looks is another one), and, for a
// card whose ending waits for the watch, how many looks may still find it before it counts
// as still in. The card cycle ticks the watch and decides what its answers mean.
class RemovalWatch {
  public:
    explicit RemovalWatch(ReaderDiscovery& discovery) : discovery_(discovery) {}

    // A card was found at this count of its reader's card events.
    void cardFound(uint32_t events) { events_ = events; }
    // Its power-up was tried in the reader of this full name, which the watch follows.
    void follow(const std::string& reader) { reader_ = reader; }
    const std::string& reader() const { return reader_; }
    uint32_t events() const { return events_; }

    // Lists the readers and tells whether the followed reader still holds that card.
    // Returns the listing's code, also left in lReturn.
    int32_t cardPresence(int32_t* cardPresent);

    // The card's ending waits for the watch to tell whether it was taken out.
    void awaitEnding();
    // Whether a look that found the card `cardPresent` leaves the wait on: the service may
    // still list a card just taken out.
    bool unsettled(bool cardPresent);
    // Ends the wait; whether there was one.
    bool settle();
    // A new card: no ending waits.
    void forget() { endingWaits_ = false; }
    bool endingWaits() const { return endingWaits_; }

  private:
    ReaderDiscovery& discovery_;
    // The full PC/SC name of the reader whose card was powered up last.
    std::string reader_;
    // The service's count of card events in that reader when the card was found: a count
    // that moves on means this card has gone, even if another is in by now.
    uint32_t events_ = 0;
    // A card whose exchange failed in a non-stop run or a PSE loop waits to be finished
    // until the watch tells whether it was taken out.
    bool endingWaits_ = false;
    // Looks of the watch that still found that card in its reader.
    int looks_ = 0;
};

}  // namespace qel
