#include "control/CardRecorder.h"

#include <QDateTime>
#include <QDir>

#include "control/OperatorPanel.h"

namespace qel {

CardRecorder::CardRecorder(OperatorPanel& panel, Listener finished, Listener saved)
    : panel_(panel),
      record_(QDir::currentPath()),
      finished_(std::move(finished)),
      saved_(std::move(saved)) {}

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
    tally_.fill(card_);
    // A non-stop card that passed until it was taken out failed only its last exchange,
    // which met no card.
    if (end.verdict == Verdict::Pass) {
        card_.firstFailure.clear();
        card_.failedCommand.clear();
    }
    cardFinished_ = true;
    notify(record_.appendCard(card_));
    if (finished_) finished_(card_);
}

void CardRecorder::saved(const QString& path) {
    if (!cardFinished_) return;
    card_.resultFile = path;
    if (!path.isEmpty()) notify(record_.appendSaved(card_));
    if (saved_) saved_(card_);
}

}  // namespace qel
