/*
 * Holds one card's outcome: start clears it and its tally, finish stamps time, verdict and counts
 * into it and calls the finished listener, and each later save calls the saved listener with the
 * file until forget.
 */
#include "engine/CardRecorder.h"

#include <QDateTime>

namespace qel {

void CardRecorder::start(const QString& reader, const QByteArray& atr) {
    tally_.reset();
    card_ = CardOutcome();
    card_.reader = reader;
    card_.atr = atr;
    cardFinished_ = false;
}

void CardRecorder::finish(Verdict verdict, const QString& secondsText, double seconds) {
    card_.finishedAt = QDateTime::currentDateTime();
    card_.verdict = verdict;
    card_.secondsText = secondsText;
    card_.seconds = seconds;
    tally_.fill(card_);
    cardFinished_ = true;
    // An empty listener is skipped.
    if (finished_) finished_(card_);
}

void CardRecorder::saved(const QString& path) {
    if (!cardFinished_) return;
    card_.resultFile = path;
    if (saved_) saved_(card_);
}

}  // namespace qel
