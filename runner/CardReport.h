#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "results/CardOutcome.h"

namespace qel {

// What qel-bench-run prints on stdout for each card, once the card's log is saved (or
// would have been, with --no-save): the number counts the cards of this run from 1.

// "   7  PASS    0.0123 s  ATR 3B 8F 80 01  TestResult_0007.log", then how a PSE loop or
// a non-stop run ended ("  card removed after 120 rounds, 2405 commands, 4811.2
// commands/s"), then for a failed card "  <failure> at <command>"; "-" for seconds not
// shown, "(not saved)" without a file. No line end.
QString CardTextLine(int number, const CardOutcome& card);

// Whether the card has a time of its own: none without a passed round, nor for a PSE loop.
bool HasSeconds(const CardOutcome& card);

// A failed card's first failure and its command as its line tells them, "status 6A 82 at
// SelectPF" or "XBR_PCSC_SCARDTRANSMIT_ERR at UpdateRec"; "" for a card without one.
QString FailureText(const CardOutcome& card);

// The same card as one line of compact JSON, no line end. Keys, which scripts rely on:
// kind ("card"), card, time (ISO 8601 with offset), reader, atr ("3B 8F ..."), verdict ("PASS" or
// "FAILED"), seconds (number, null without a passed round), secondsText (as shown, null
// with seconds), commands, firstFailure,
// failedCommand, responsesNot9000, resultFile ("" until saved), verdictMode ("transport" or
// "strict"), note ("PIN refused" or ""), commandMicros ({median, p95, max} or null when no
// command reached the card), atrFacts ({wellFormed, failure, protocols ["T=0", ...],
// historicalBytes} or null without a power-up), ending ("completed", "failed", "card
// removed", "stopped"), pseLoop, rounds (passed; null for a PSE loop), commandsPerSecond
// (null without seconds). Control characters,
// quotes and backslashes are escaped, so no reader name can end or forge the line.
QByteArray CardJsonLine(int number, const CardOutcome& card);

// A line of CardJsonLine read back, as the process that runs several readers collects
// each reader's cards from its child; nothing when the line is not such an object.
struct NumberedCard {
    int number;
    CardOutcome card;
};
std::optional<NumberedCard> CardFromJsonLine(const QByteArray& line);
// The same for a line already parsed, as a reader of other objects too has it.
std::optional<NumberedCard> CardFromJsonObject(const QJsonObject& object);

// The name of the subfolder for a reader's files when several readers run: the full name
// with every character that a file name cannot or should not hold (/, \, control
// characters) as "_", and never "", "." or "..".
QString ReaderFolderName(const QString& fullReaderName);

}  // namespace qel
