#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "results/CardOutcome.h"

namespace qel {

// A finished card as one line of compact JSON, as qel-bench-run prints it with --json, no
// line end; the number counts the cards of the run from 1. Its keys, which scripts rely on,
// are the session record's columns' (RecordColumn::jsonKey: time, reader, atr, verdict,
// seconds, commands, firstFailure, failedCommand, responsesNot9000, resultFile, verdictMode,
// note, commandMicros {median, p95, max} or null when no command reached the card, atrFacts
// {wellFormed, protocols, historicalBytes} or null without a power-up), and beside them:
// kind ("card"), card (the number), secondsText (as shown; null with seconds null),
// atrFacts.failure, ending ("completed", "failed", "card removed", "stopped"), pseLoop,
// rounds (passed; null for a PSE loop) and commandsPerSecond (null without seconds).
// Control characters, quotes and backslashes are escaped, so no reader name can end or
// forge the line.
QByteArray CardJsonLine(int number, const CardOutcome& card);

// A line of CardJsonLine read back (as the process that runs several readers collects each
// reader's cards from its child, or the report reads a run's output); nothing when the line
// is not such an object.
struct NumberedCard {
    int number;
    CardOutcome card;
};
std::optional<NumberedCard> CardFromJsonLine(const QByteArray& line);
// The same for a line already parsed, as a reader of other objects too has it.
std::optional<NumberedCard> CardFromJsonObject(const QJsonObject& object);

// Whether an object of the runner's output is a card's: the summary and its kin are not; a
// runner of before the kinds printed bare card objects.
bool IsCardObject(const QJsonObject& object);

// The seconds as a reader of the JSON takes them, which the number tells (the text is how
// the runner showed it): what is wrong with them, or empty.
QString JsonCardSecondsProblem(const QJsonObject& object, CardOutcome& card);

}  // namespace qel
