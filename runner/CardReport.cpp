/*
 * Builds the single text line a card's outcome gets. CardTextLine sets the number, verdict,
 * seconds, ATR and result file in fixed columns. It then appends the EndingLine part and the
 * FailureText part, each only when it is non-empty and each after two spaces. EndingLine adds
 * words only for a PSE loop, or for a run that a card removal or a stop ended.
 */
#include "CardReport.h"

namespace qel {

namespace {

// What the line tells beyond the verdict where the end was not the script's own: a PSE
// loop, or a non-stop run that its card's removal or a stop ended.
QString EndingLine(const CardOutcome& card) {
    if (card.pseLoop) {
        // Built once for every PSE ending; 37 commands sent gives "37 exchanges".
        const QString exchanges = QStringLiteral("%1 exchanges").arg(card.commandsSent);
        switch (card.ending) {
            case CardEnding::Completed:
                return QStringLiteral("PSE loop ended by the card after ") + exchanges;
            case CardEnding::Failed:
                return QStringLiteral("PSE loop failed after ") + exchanges;
            case CardEnding::CardRemoved:
            case CardEnding::Stopped:
                return QStringLiteral("PSE loop %1 after %2")
                    .arg(CardEndingText(card.ending), exchanges);
        }
    }
    // Outside a PSE loop, a Completed or Failed ending says nothing beyond the verdict, so the
    // line gets no extra part.
    if (card.ending != CardEnding::CardRemoved && card.ending != CardEnding::Stopped) return {};
    const std::optional<double> rate = CommandsPerSecond(card);
    // For example, 120 rounds, 2405 commands and a rate of 4811.23 give "... 120 rounds, 2405
    // commands, 4811.2 commands/s". When CommandsPerSecond has no value, the rate is written as
    // "-".
    return QStringLiteral("%1 after %2 rounds, %3 commands, %4 commands/s")
        .arg(CardEndingText(card.ending))
        .arg(card.rounds)
        .arg(card.commandsSent)
        .arg(rate ? QString::number(*rate, 'f', 1) : QStringLiteral("-"));
}

}  // namespace

QString CardTextLine(int number, const CardOutcome& card) {
    // The number is right-aligned in 4 columns and the verdict is left-aligned in 6 (the negative
    // width), so 7 and PASS start the line as "   7  PASS  ".
    QString line =
        QStringLiteral("%1  %2  %3 s  ATR %4  %5")
            .arg(number, 4)
            .arg(VerdictText(card.verdict), -6)
            .arg(card.secondsText.isEmpty() ? QStringLiteral("-") : card.secondsText,
                 AtrText(card.atr),
                 card.resultFile.isEmpty() ? QStringLiteral("(not saved)") : card.resultFile);
    const QString ending = EndingLine(card);
    if (!ending.isEmpty()) line += QStringLiteral("  ") + ending;
    const QString failure = FailureText(card);
    if (!failure.isEmpty()) line += QStringLiteral("  ") + failure;
    return line;
}

QString FailureText(const CardOutcome& card) {
    if (card.firstFailure.isEmpty()) return {};
    return QStringLiteral("%1 at %2").arg(card.firstFailure, card.failedCommand);
}

}  // namespace qel
