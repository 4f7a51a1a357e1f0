/*
 * Keeps the outcome of the card under test. start() resets the tally and the outcome for a new
 * power-up. finish() completes the outcome and writes the card's line to the session record.
 * saved() adds the result file, but only once the card is finished. Each record write comes after
 * its recording listener and before its after listener, and a write trouble goes to the panel as a
 * notice.
 */
#include "control/CardRecorder.h"

#include <QDateTime>
#include <QDir>

#include "control/OperatorPanel.h"

namespace qel {

CardRecorder::CardRecorder(OperatorPanel& panel, Listeners listeners)
    : panel_(panel), record_(QDir::currentPath()), listeners_(std::move(listeners)) {}

void CardRecorder::notify(const std::optional<QString>& trouble) {
    if (trouble) panel_.showNotice(*trouble);
}

void CardRecorder::start(const QString& reader, const QByteArray& atr) {
    tally_.reset();
    card_ = CardOutcome();
    card_.reader = reader;
    card_.atr = atr;
    card_.verdictMode = verdictMode_;
    cardFinished_ = false;
}

void CardRecorder::finish(const End& end) {
    card_.finishedAt = QDateTime::currentDateTime();
    card_.verdict = end.verdict;
    card_.secondsText = end.secondsText;
    card_.seconds = end.seconds;
    card_.ending = end.ending;
    card_.rounds = end.rounds;
    card_.pseLoop = end.pseLoop;
    // Filled before the Pass check below, so that check's clearing wins over any failure text the
    // tally gave.
    tally_.fill(card_);
    // A non-stop card that passed until it was taken out failed only its last exchange,
    // which met no card.
    if (end.verdict == Verdict::Pass) {
        card_.firstFailure.clear();
        card_.failedCommand.clear();
    }
    cardFinished_ = true;
    if (listeners_.recordingCard) listeners_.recordingCard(card_);
    notify(record_.appendCard(card_));
    if (listeners_.finished) listeners_.finished(card_);
}

void CardRecorder::saved(const QString& path) {
    // A save after forget(), or before any finish, belongs to no recorded card and reaches no
    // listener.
    if (!cardFinished_) return;
    card_.resultFile = path;
    // An empty path (savedNothing) writes no record line but still reaches the saved listener.
    if (!path.isEmpty()) {
        if (listeners_.recordingSave) listeners_.recordingSave(card_);
        notify(record_.appendSaved(card_));
    }
    if (listeners_.saved) listeners_.saved(card_);
}

}  // namespace qel
