#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>

#include "results/CardOutcome.h"
#include "results/CardTally.h"

namespace qel {

// The outcome of the card under test, from its power-up until its log is emptied: counted
// through its exchanges, finished where its verdict is shown, and handed on at that moment
// and after each save of its log.
class CardRecorder {
  public:
    using Listener = std::function<void(const CardOutcome&)>;

    CardRecorder(Listener finished, Listener saved)
        : finished_(std::move(finished)), saved_(std::move(saved)) {}

    // Every exchange of the card's log goes here.
    CardTally& tally() { return tally_; }

    // A power-up in the reader of this full name: a new card, nothing counted yet.
    void start(const QString& reader, const QByteArray& atr);
    // Its verdict is shown, with the seconds the performance field shows beside it.
    void finish(Verdict verdict, const QString& secondsText, double seconds);
    // Its log was written to `path`. Nothing for a log of no finished card (a PSE loop).
    void saved(const QString& path);
    // Its log was emptied: what is saved from now on is not this card's.
    void forget() { cardFinished_ = false; }

  private:
    Listener finished_;
    Listener saved_;
    CardTally tally_;
    CardOutcome card_;
    bool cardFinished_ = false;
};

}  // namespace qel
