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

void CardRecorder::finish(Verdict verdict, const QString& secondsText, double seconds) {
    card_.finishedAt = QDateTime::currentDateTime();
    card_.verdict = verdict;
    card_.secondsText = secondsText;
    card_.seconds = seconds;
    tally_.fill(card_);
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
