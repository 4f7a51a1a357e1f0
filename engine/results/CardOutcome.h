#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>

#include "results/Verdict.h"

namespace qel {

// The time of each of a card's exchanges, summed up in microseconds: a reader slow on a few
// commands shows in the 95th percentile and the maximum even when the total looks fine.
struct CommandTimes {
    int64_t medianMicros = 0;
    int64_t p95Micros = 0;
    int64_t maxMicros = 0;
};

// How often each time in microseconds was taken: a card in non-stop mode may exchange
// millions of commands, and their distinct times stay few.
using TimeCounts = std::map<int64_t, int64_t>;

// By nearest rank: the median is the value at rank ceil(n/2), the 95th percentile at rank
// ceil(0.95 n), of the n times in ascending order; none for no time at all.
std::optional<CommandTimes> SumUpCommandTimes(const TimeCounts& micros);

// How a card's test came to its end, beside its verdict.
enum class CardEnding {
    Completed,    // its rounds ran through, or the card ended the PSE loop itself
    Failed,       // a failure ended it (firstFailure at failedCommand)
    CardRemoved,  // a non-stop run or a PSE loop whose card was taken out
    Stopped,      // a non-stop run or a PSE loop that a stop, a reload or a new reader ended
};

// What a finished card leaves behind, for the session record and the console runner.
//
// The cycle fills it where the verdict is shown (the end of the command script, passed or
// failed): finishedAt is the local time then, reader the full PC/SC name of the powered
// reader, atr the ATR bytes as logged. resultFile stays empty until the card's log is
// saved; the save then sets it and hands the same outcome on once more.
struct CardOutcome {
    QDateTime finishedAt;  // local time; the record writes its UTC offset
    QString reader;        // full name, "Acme KVR480 00 01"
    QByteArray atr;
    Verdict verdict = Verdict::Failed;  // never None: a card has an outcome once it has a verdict
    // The performance field exactly as the operator saw it ("0,0123" under a German
    // locale), and the same value as a number for the runner's statistics.
    QString secondsText;
    double seconds = 0.0;
    int commandsSent = 0;
    // Both empty on PASS. firstFailure is the Return code's name ("XBR_PCSC_SCARDTRANSMIT_ERR")
    // or the engine's name for a status word that failed; failedCommand the script step
    // ("SelectDF").
    QString firstFailure;
    QString failedCommand;
    int responsesNot9000 = 0;  // responses whose status word was not 90 00
    QString resultFile;        // as saved; empty until then
    VerdictMode verdictMode = VerdictMode::Transport;
    // A fact beside the verdict that the operator must act on: "PIN refused" (the card
    // refused the PIN or has it blocked; nothing sends it a VERIFY again until it is out).
    QString note;
    // How long the card took over its exchanges, none when no command reached it.
    std::optional<CommandTimes> commandTimes;
    CardEnding ending = CardEnding::Failed;
    // The card ran the PSE loop instead of the command script; it has no rounds and no
    // seconds then, only its exchanges (commandsSent).
    bool pseLoop = false;
    // The command script's rounds that passed.
    int rounds = 0;
};

// Whether the card has a time of its own: none without a passed round, nor for a PSE loop.
inline bool HasSeconds(const CardOutcome& card) {
    return !card.secondsText.isEmpty();
}

// The commands a second over the card's own time; none without one.
inline std::optional<double> CommandsPerSecond(const CardOutcome& card) {
    if (!HasSeconds(card) || card.seconds <= 0.0) return std::nullopt;
    return card.commandsSent / card.seconds;
}

// "completed", "failed", "card removed" or "stopped".
QString CardEndingText(CardEnding ending);
std::optional<CardEnding> CardEndingFrom(const QString& text);

// The ATR as the record and the console show it: upper-case hex pairs, one space between.
inline QString AtrText(const QByteArray& atr) {
    return QString::fromLatin1(atr.toHex(' ').toUpper());
}

// ISO 8601 with the seconds and the UTC offset, always as +hh:mm or -hh:mm (never "Z"), so
// that every line of a day reads alike.
inline QString IsoDateTime(const QDateTime& time) {
    const int offsetMinutes = time.offsetFromUtc() / 60;
    const int absolute = std::abs(offsetMinutes);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           (offsetMinutes < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(absolute / 60, 2, 10, QLatin1Char('0'))
               .arg(absolute % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace qel
