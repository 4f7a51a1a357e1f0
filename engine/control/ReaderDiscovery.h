#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "control/EngineContext.h"
#include "control/ReaderLock.h"
#include "control/SupportedReader.h"

namespace qel {

class ResultSaver;

// Reader discovery and the operator's choice of reader: the listing into the list box,
// the supported-model check, the chosen reader kept by its full name across rediscoveries,
// and the presence query that the removal watch asks.
class ReaderDiscovery {
  public:
    // What a choice of reader does to the card cycle.
    struct CycleHooks {
        // Ends whatever the cycle did for the reader chosen before, as a Reload does.
        std::function<void()> leave;
        // Starts the cycle over in the reader of this full name, once it is accepted.
        std::function<void(const std::string&)> startDetection;
    };
    ReaderDiscovery(EngineContext& context, ResultSaver& saver, CycleHooks cycle);

    QTimer& readerDetectTimer() { return *readerDetectTimer_; }

    void discoverReaders();
    void chooseReader();
    // Lists the readers and tells whether the reader `fullName` holds a card; a reader no
    // longer listed took its card. `cardEvents`, when given, gets the service's count of
    // the reader's card insertions and removals, which tells a card swapped between two
    // polls from the one before. Returns the listing's code, also left in lReturn.
    int32_t cardPresence(const std::string& fullName, int32_t* cardPresent,
                         uint32_t* cardEvents = nullptr);
    // Lists the readers into the record, through the gate; returns the listing's code.
    int32_t listReaders();
    // The entry of the reader of this full name in the last listing, or none.
    const ReaderEntry* listedReader(const std::string& fullName) const;
    // The same count for a listed entry, as the last listing found it.
    uint32_t eventsOf(const ReaderEntry& entry) const;

    // The listing failed in a way that only a new context mends (see CardCycle); a reader
    // choice is refused until the next start-up clears it.
    void setServiceLost(bool lost) { serviceLost_ = lost; }
    bool serviceLost() const { return serviceLost_; }

    void setReaderNameFile(const QString& path) { readerNameFile_ = path; }

  private:
    // The listed entry that the list box's selection stands for, or none.
    const ReaderEntry* selectedReader() const;

    EngineContext& context_;
    ResultSaver& saver_;
    CycleHooks cycle_;
    ReaderLock lock_;
    QTimer* readerDetectTimer_;
    // The full PC/SC name of the reader the operator accepted last, which a rediscovery
    // selects again.
    std::string chosenReader_;
    bool serviceLost_ = false;
    QString readerNameFile_ = QString::fromLatin1(kReaderNameFile);
};

}  // namespace qel
