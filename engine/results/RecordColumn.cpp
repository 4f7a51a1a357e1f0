/*
 * Holds the session record's column table. Each entry ties a CSV header to its JSON key, its
 * database column and types, and the functions that write a card's value as text, database text or
 * JSON and read it back. Templates over member pointers make the plain text columns and the three
 * command-time columns share code. SessionRecordColumns hands out all columns or only the leading
 * original ones, which a compile-time check keeps at the table's front. RecordColumnIndex finds a
 * column by its header, and RecordedFileName shortens a result file's path when it lies in the
 * record's folder.
 */
#include "results/RecordColumn.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <array>

#include "checks/AtrFacts.h"

namespace qel {

namespace {

// Views the QByteArray's bytes as unsigned for ReadAtr. Each ATR facts column calls this again on
// the same ATR.
AtrFacts FactsOf(const QByteArray& atr) {
    return ReadAtr(std::span(reinterpret_cast<const uint8_t*>(atr.constData()),
                             static_cast<std::size_t>(atr.size())));
}

// A count read back: the number, or a field's problem. Empty counts none.
QString ReadCount(const QString& field, int& count, const char* what) {
    bool ok = false;
    // QString::toInt gives 0 on failure, so "12x" leaves the count at 0 and returns bad command
    // count "12x"; an empty field reads as 0 with no problem.
    count = field.isEmpty() ? 0 : field.toInt(&ok);
    if (!field.isEmpty() && !ok)
        return QStringLiteral("bad %1 \"%2\"").arg(QLatin1String(what), field);
    return {};
}

// The three command times are read back only when all three read: the median comes first
// in the table and starts them, the others fill in what the median started.
template <int64_t CommandTimes::*Micros>
QString ReadMicros(const QString& field, CardOutcome& card) {
    bool ok = false;
    const qlonglong value = field.toLongLong(&ok);
    // A field that is empty, not a number or negative drops all three times. Because the median is
    // read first and restarts them, and the others fill in only an existing value, any one bad
    // field in table order leaves the card with no times. This is also how a card without times,
    // written as three empty fields, reads back.
    if (!ok || value < 0) {
        card.commandTimes.reset();
    } else if constexpr (Micros == &CommandTimes::medianMicros) {
        // Starting afresh with the median zeroes p95 and max, so they hold only what their own
        // fields give.
        card.commandTimes = CommandTimes{value, 0, 0};
    } else if (card.commandTimes) {
        (*card.commandTimes).*Micros = value;
    }
    return {};
}

template <int64_t CommandTimes::*Micros>
QString MicrosText(const CardOutcome& card, const QString&) {
    return card.commandTimes ? QString::number((*card.commandTimes).*Micros) : QString();
}

template <int64_t CommandTimes::*Micros>
QJsonValue MicrosJson(const CardOutcome& card) {
    // Undefined, not null: it marks that the enclosing object is null for this card, as the json
    // field's rule states.
    if (!card.commandTimes) return QJsonValue(QJsonValue::Undefined);
    return static_cast<qint64>((*card.commandTimes).*Micros);
}

template <int64_t CommandTimes::*Micros>
void ReadMicrosJson(const QJsonValue& value, CardOutcome& card) {
    // Whichever commandMicros key is read first creates the times, with the other two at 0 until
    // their keys are read. A non-number value reads as 0.
    if (!card.commandTimes) card.commandTimes = CommandTimes{};
    (*card.commandTimes).*Micros = value.toInteger();
}

// A column that is one of the card's texts as it is.
template <QString CardOutcome::*Text>
QString PlainText(const CardOutcome& card, const QString&) {
    return card.*Text;
}

template <QString CardOutcome::*Text>
QString ReadPlain(const QString& field, CardOutcome& card) {
    card.*Text = field;
    return {};
}

template <QString CardOutcome::*Text>
QJsonValue PlainJson(const CardOutcome& card) {
    return card.*Text;
}

template <QString CardOutcome::*Text>
void ReadPlainJson(const QJsonValue& value, CardOutcome& card) {
    card.*Text = value.toString();
}

// Entries follow TestSession.csv's order. Only the Kept columns set dbSaveType, and a nullptr
// dbText means the database takes the text as it is written without a folder.
constexpr auto kColumns = std::to_array<RecordColumn>({
    {"Time", true, OnSave::Kept, "time", "finished_at", "timestamptz NOT NULL",
     "timestamptz NOT NULL",
     [](const CardOutcome& card, const QString&) { return IsoDateTime(card.finishedAt); },
     [](const QString& field, CardOutcome& card) {
         // Qt::ISODate reads the +hh:mm offset that IsoDateTime writes; a field it cannot parse
         // leaves an invalid time and returns the problem.
         card.finishedAt = QDateTime::fromString(field, Qt::ISODate);
         return card.finishedAt.isValid() ? QString()
                                          : QStringLiteral("bad time \"%1\"").arg(field);
     },
     nullptr, [](const CardOutcome& card) { return QJsonValue(IsoDateTime(card.finishedAt)); },
     [](const QJsonValue& value, CardOutcome& card) {
         // Gives no problem: an unreadable string leaves finishedAt invalid.
         card.finishedAt = QDateTime::fromString(value.toString(), Qt::ISODate);
     }},
    {"Reader", true, OnSave::Kept, "reader", "reader", "text NOT NULL", "text NOT NULL",
     &PlainText<&CardOutcome::reader>, &ReadPlain<&CardOutcome::reader>, nullptr,
     &PlainJson<&CardOutcome::reader>, &ReadPlainJson<&CardOutcome::reader>},
    {"ATR", true, OnSave::Kept, "atr", "atr", "text", "text",
     [](const CardOutcome& card, const QString&) { return AtrText(card.atr); },
     [](const QString& field, CardOutcome& card) {
         // The field has AtrText's form, hex pairs with spaces. fromHex skips characters it cannot
         // read, so converting back and comparing in upper case catches any skipped or unpaired
         // digit.
         const QString hex = QString(field).remove(u' ');
         card.atr = QByteArray::fromHex(hex.toLatin1());
         return card.atr.toHex().toUpper() == hex.toUpper().toLatin1()
                    ? QString()
                    : QStringLiteral("bad ATR \"%1\"").arg(field);
     },
     nullptr, [](const CardOutcome& card) { return QJsonValue(AtrText(card.atr)); },
     [](const QJsonValue& value, CardOutcome& card) {
         card.atr = QByteArray::fromHex(value.toString().toLatin1());
     }},
    {"Verdict", true, OnSave::Marked, "verdict", "verdict", "text NOT NULL", nullptr,
     [](const CardOutcome& card, const QString&) { return VerdictText(card.verdict); },
     [](const QString& field, CardOutcome& card) {
         // Anything but the Pass text reads back as Failed, and that includes a save line's SAVED.
         card.verdict = field == VerdictText(Verdict::Pass) ? Verdict::Pass : Verdict::Failed;
         return QString();
     },
     nullptr, [](const CardOutcome& card) { return QJsonValue(VerdictText(card.verdict)); },
     // None for a verdict that is neither: the card does not read then.
     [](const QJsonValue& value, CardOutcome& card) {
         const QString text = value.toString();
         // Unlike the CSV read, an unknown text here becomes None.
         card.verdict = text == VerdictText(Verdict::Pass)     ? Verdict::Pass
                        : text == VerdictText(Verdict::Failed) ? Verdict::Failed
                                                               : Verdict::None;
     }},
    {"Seconds", true, OnSave::Blank, "seconds", "seconds", "double precision", nullptr,
     [](const CardOutcome& card, const QString&) { return card.secondsText; },
     [](const QString& field, CardOutcome& card) {
         // The text is kept exactly as written. HasSeconds looks only at the text, so an empty
         // field means no seconds, and the number is then left as it was.
         card.secondsText = field;
         if (field.isEmpty()) return QString();
         // The window writes the seconds as its locale shows them: "0,0123" in German.
         bool ok = false;
         card.seconds = QString(field).replace(u',', u'.').toDouble(&ok);
         return ok ? QString() : QStringLiteral("bad seconds \"%1\"").arg(field);
     },
     // A plain number for the database, whatever the operator's locale.
     [](const CardOutcome& card) {
         // Up to 12 significant digits with a point, so 0.0123 stays "0.0123" under any locale.
         return HasSeconds(card) ? QString::number(card.seconds, 'g', 12) : QString();
     },
     [](const CardOutcome& card) {
         // Null when there are no seconds, matching the JSON line's "seconds null".
         return HasSeconds(card) ? QJsonValue(card.seconds) : QJsonValue(QJsonValue::Null);
     },
     [](const QJsonValue& value, CardOutcome& card) { card.seconds = value.toDouble(); }},
    {"Commands", true, OnSave::Blank, "commands", "commands", "integer", nullptr,
     [](const CardOutcome& card, const QString&) { return QString::number(card.commandsSent); },
     [](const QString& field, CardOutcome& card) {
         // Unlike the other counts, a bad field here is reported.
         return ReadCount(field, card.commandsSent, "command count");
     },
     nullptr, [](const CardOutcome& card) { return QJsonValue(card.commandsSent); },
     [](const QJsonValue& value, CardOutcome& card) { card.commandsSent = value.toInt(); }},
    {"First failure", true, OnSave::Blank, "firstFailure", "first_failure", "text", nullptr,
     &PlainText<&CardOutcome::firstFailure>, &ReadPlain<&CardOutcome::firstFailure>, nullptr,
     &PlainJson<&CardOutcome::firstFailure>, &ReadPlainJson<&CardOutcome::firstFailure>},
    {"At command", true, OnSave::Blank, "failedCommand", "at_command", "text", nullptr,
     &PlainText<&CardOutcome::failedCommand>, &ReadPlain<&CardOutcome::failedCommand>, nullptr,
     &PlainJson<&CardOutcome::failedCommand>, &ReadPlainJson<&CardOutcome::failedCommand>},
    {"Responses not 90 00", true, OnSave::Blank, "responsesNot9000", "responses_not_9000",
     "integer", nullptr,
     [](const CardOutcome& card, const QString&) { return QString::number(card.responsesNot9000); },
     [](const QString& field, CardOutcome& card) {
         // A field that is not a number reads as 0 and reports no problem.
         card.responsesNot9000 = field.toInt();
         return QString();
     },
     nullptr, [](const CardOutcome& card) { return QJsonValue(card.responsesNot9000); },
     [](const QJsonValue& value, CardOutcome& card) { card.responsesNot9000 = value.toInt(); }},
    {"Result file", true, OnSave::Kept, "resultFile", "result_file", "text", "text NOT NULL",
     [](const CardOutcome& card, const QString& folder) {
         // A file inside the record's folder is written by its name alone.
         return RecordedFileName(folder, card.resultFile);
     },
     [](const QString& field, CardOutcome& card) {
         card.resultFile = field;
         return QString();
     },
     nullptr, [](const CardOutcome& card) { return QJsonValue(card.resultFile); },
     [](const QJsonValue& value, CardOutcome& card) { card.resultFile = value.toString(); }},
    {"Verdict mode", false, OnSave::Blank, "verdictMode", "verdict_mode", "text", nullptr,
     [](const CardOutcome& card, const QString&) { return VerdictModeText(card.verdictMode); },
     [](const QString& field, CardOutcome& card) {
         // Any text but the Strict text reads as Transport.
         card.verdictMode = field == VerdictModeText(VerdictMode::Strict) ? VerdictMode::Strict
                                                                          : VerdictMode::Transport;
         return QString();
     },
     nullptr, [](const CardOutcome& card) { return QJsonValue(VerdictModeText(card.verdictMode)); },
     [](const QJsonValue& value, CardOutcome& card) {
         card.verdictMode = value.toString() == VerdictModeText(VerdictMode::Strict)
                                ? VerdictMode::Strict
                                : VerdictMode::Transport;
     }},
    {"Note", false, OnSave::Blank, "note", "note", "text", nullptr, &PlainText<&CardOutcome::note>,
     &ReadPlain<&CardOutcome::note>, nullptr, &PlainJson<&CardOutcome::note>,
     &ReadPlainJson<&CardOutcome::note>},
    // The answer to reset's facts follow from the ATR column: nothing reads them back.
    {"ATR well formed", false, OnSave::Blank, "atrFacts.wellFormed", "atr_well_formed", "text",
     nullptr,
     [](const CardOutcome& card, const QString&) {
         // With no ATR there was no power-up, so all three fact columns stay blank.
         if (card.atr.isEmpty()) return QString();
         const AtrFacts facts = FactsOf(card.atr);
         // Otherwise "yes", or ReadAtr's failure text in place of it.
         return facts.wellFormed() ? QStringLiteral("yes") : QString::fromStdString(facts.failure);
     },
     nullptr, nullptr,
     [](const CardOutcome& card) {
         // Undefined with no ATR, so the atrFacts object can be null for a card that was never
         // powered.
         return card.atr.isEmpty() ? QJsonValue(QJsonValue::Undefined)
                                   : QJsonValue(FactsOf(card.atr).wellFormed());
     },
     nullptr},
    {"Protocols", false, OnSave::Blank, "atrFacts.protocols", "protocols", "text", nullptr,
     [](const CardOutcome& card, const QString&) {
         if (card.atr.isEmpty()) return QString();
         const AtrFacts facts = FactsOf(card.atr);
         // A malformed ATR shows no protocols; its failure shows in the well-formed column.
         return facts.wellFormed() ? QString::fromStdString(ProtocolsText(facts.protocols))
                                   : QString();
     },
     nullptr, nullptr,
     [](const CardOutcome& card) {
         if (card.atr.isEmpty()) return QJsonValue(QJsonValue::Undefined);
         const AtrFacts facts = FactsOf(card.atr);
         QJsonArray protocols;
         if (facts.wellFormed()) {
             // Protocols 0 and 1 give ["T=0", "T=1"]; a malformed ATR gives an empty array rather
             // than undefined.
             for (const int protocol : facts.protocols)
                 protocols.append(QStringLiteral("T=%1").arg(protocol));
         }
         return QJsonValue(protocols);
     },
     nullptr},
    {"Historical bytes", false, OnSave::Blank, "atrFacts.historicalBytes", "historical_bytes",
     "text", nullptr,
     [](const CardOutcome& card, const QString&) {
         if (card.atr.isEmpty()) return QString();
         const AtrFacts facts = FactsOf(card.atr);
         return facts.wellFormed() ? QString::fromStdString(HistoricalText(facts.historicalBytes))
                                   : QString();
     },
     nullptr, nullptr,
     [](const CardOutcome& card) {
         if (card.atr.isEmpty()) return QJsonValue(QJsonValue::Undefined);
         const AtrFacts facts = FactsOf(card.atr);
         // A malformed ATR gives an empty string here rather than undefined.
         return QJsonValue(facts.wellFormed()
                               ? QString::fromStdString(HistoricalText(facts.historicalBytes))
                               : QString());
     },
     nullptr},
    {"Command median us", false, OnSave::Blank, "commandMicros.median", "command_median_us",
     "bigint", nullptr, &MicrosText<&CommandTimes::medianMicros>,
     &ReadMicros<&CommandTimes::medianMicros>, nullptr, &MicrosJson<&CommandTimes::medianMicros>,
     &ReadMicrosJson<&CommandTimes::medianMicros>},
    {"Command 95th percentile us", false, OnSave::Blank, "commandMicros.p95", "command_p95_us",
     "bigint", nullptr, &MicrosText<&CommandTimes::p95Micros>,
     &ReadMicros<&CommandTimes::p95Micros>, nullptr, &MicrosJson<&CommandTimes::p95Micros>,
     &ReadMicrosJson<&CommandTimes::p95Micros>},
    {"Command max us", false, OnSave::Blank, "commandMicros.max", "command_max_us", "bigint",
     nullptr, &MicrosText<&CommandTimes::maxMicros>, &ReadMicros<&CommandTimes::maxMicros>, nullptr,
     &MicrosJson<&CommandTimes::maxMicros>, &ReadMicrosJson<&CommandTimes::maxMicros>},
});

// The record's older form is the table's first columns: a column added goes at its end.
constexpr bool OriginalFirst() {
    // A single pass over the columns: once a non-original column has been seen, any original one
    // after it fails. Original, original, added gives true; original, added, original gives false,
    // which stops the build.
    bool added = false;
    for (const RecordColumn& column : kColumns) {
        if (column.original && added) return false;
        added = added || !column.original;
    }
    return true;
}
static_assert(OriginalFirst());

}  // namespace

std::span<const RecordColumn> SessionRecordColumns(RecordColumns form) {
    const std::span<const RecordColumn> all = kColumns;
    if (form == RecordColumns::Current) return all;
    // Counts the leading original columns; with the table as it stands that is the ten columns up
    // to "Result file".
    std::size_t original = 0;
    while (original < all.size() && all[original].original) ++original;
    return all.first(original);
}

qsizetype RecordColumnIndex(std::string_view header) {
    // Matches the exact header text. qFatal ends the process, so an unknown header never returns
    // an index.
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        if (header == kColumns[i].header) return static_cast<qsizetype>(i);
    }
    qFatal("no record column \"%.*s\"", static_cast<int>(header.size()), header.data());
}

QString RecordedFileName(const QString& folder, const QString& resultFile) {
    // A card whose log is not saved yet gets an empty field.
    if (resultFile.isEmpty()) return {};
    const QFileInfo file(resultFile);
    // Both sides are cleaned absolute paths, so folder "out/" and file "out/./card1.log" give
    // "card1.log". Relative paths resolve against the current directory.
    if (!folder.isEmpty() && QDir::cleanPath(file.absolutePath()) ==
                                 QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) {
        return file.fileName();
    }
    // A file elsewhere, or any file when there is no folder, keeps its cleaned absolute path.
    return QDir::cleanPath(file.absoluteFilePath());
}

}  // namespace qel
