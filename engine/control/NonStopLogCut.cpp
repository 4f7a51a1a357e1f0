/*
 * Cuts one card's non-stop log. roundsStart notes the opening's line count, and the first cut past
 * the limit keeps that opening. fileLines then rebuilds the file from the opening, a count line
 * and the current log.
 */
#include "control/NonStopLogCut.h"

#include <algorithm>

#include "control/MessageLog.h"

namespace qel {

void NonStopLogCut::roundsStart(const MessageLog& log) {
    // A card's rounds start once: a cut before belonged to another card.
    forget();
    openingLines_ = log.lineCount();
}

void NonStopLogCut::cutBeforeRound(MessageLog& log, int limit, int roundsDone) {
    if (log.lineCount() <= limit) return;
    qsizetype kept = 0;
    if (!cut_) {
        // Only the first cut keeps an opening, capped at the log's count. Later cuts count every
        // line, since the first cut's clear already removed it.
        kept = openingLines_ < 0 ? 0 : std::min<qsizetype>(openingLines_, log.lineCount());
        opening_ = log.lines().mid(0, kept);
        cut_ = true;
    }
    droppedLines_ += log.lineCount() - kept;
    lastDroppedRound_ = roundsDone;
    log.clear();
}

QStringList NonStopLogCut::fileLines(const MessageLog& log) const {
    if (!cut_) return log.lines();
    QStringList lines = opening_;
    lines.append(QStringLiteral("... %1 lines of rounds 1 to %2 not kept ...")
                     .arg(droppedLines_)
                     .arg(lastDroppedRound_));
    lines.append(log.lines());
    return lines;
}

void NonStopLogCut::forget() {
    *this = NonStopLogCut();
}

}  // namespace qel
