#include "results/SessionRecordReader.h"

#include <QHash>

namespace qel {

namespace {

QStringList HeaderNames(RecordColumns columns) {
    QByteArray line = SessionRecordHeader(columns);
    line.chop(2);
    const std::vector<CsvRecord> records = SplitCsv(line);
    return records.empty() ? QStringList() : records.front().fields;
}

std::optional<int64_t> Micros(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok && value >= 0 ? std::optional<int64_t>(value) : std::nullopt;
}

// What is wrong with a card's line, or empty; the card is filled as far as it reads.
QString ReadCardLine(const QStringList& f, RecordColumns columns, CardOutcome& card) {
    card.finishedAt = QDateTime::fromString(f[0], Qt::ISODate);
    if (!card.finishedAt.isValid()) return QStringLiteral("bad time \"%1\"").arg(f[0]);
    card.reader = f[1];
    const QString atrHex = QString(f[2]).remove(u' ');
    card.atr = QByteArray::fromHex(atrHex.toLatin1());
    if (card.atr.toHex().toUpper() != atrHex.toUpper().toLatin1()) {
        return QStringLiteral("bad ATR \"%1\"").arg(f[2]);
    }
    card.verdict = f[3] == VerdictText(Verdict::Pass) ? Verdict::Pass : Verdict::Failed;
    card.secondsText = f[4];
    if (!f[4].isEmpty()) {
        // The window writes the seconds as its locale shows them: "0,0123" in German.
        bool ok = false;
        card.seconds = QString(f[4]).replace(u',', u'.').toDouble(&ok);
        if (!ok) return QStringLiteral("bad seconds \"%1\"").arg(f[4]);
    }
    bool ok = false;
    card.commandsSent = f[5].isEmpty() ? 0 : f[5].toInt(&ok);
    if (!f[5].isEmpty() && !ok) return QStringLiteral("bad command count \"%1\"").arg(f[5]);
    card.firstFailure = f[6];
    card.failedCommand = f[7];
    card.responsesNot9000 = f[8].toInt();
    card.resultFile = f[9];
    card.ending = card.verdict == Verdict::Pass ? CardEnding::Completed : CardEnding::Failed;
    if (columns == RecordColumns::Current) {
        card.verdictMode = f[10] == VerdictModeText(VerdictMode::Strict) ? VerdictMode::Strict
                                                                         : VerdictMode::Transport;
        card.note = f[11];
        const auto median = Micros(f[15]);
        const auto p95 = Micros(f[16]);
        const auto max = Micros(f[17]);
        if (median && p95 && max) card.commandTimes = CommandTimes{*median, *p95, *max};
    }
    return {};
}

}  // namespace

std::vector<CsvRecord> SplitCsv(const QByteArray& text) {
    std::vector<CsvRecord> records;
    CsvRecord record{1, {}};
    QByteArray field;
    bool quoted = false;
    bool any = false;  // something since the last record's end
    qsizetype line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            record.fields << QString::fromUtf8(field);
            records.push_back(std::move(record));
            field.clear();
            ++line;
            record = CsvRecord{line, {}};
            any = false;
            continue;
        }
        any = true;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.fields << QString::fromUtf8(field);
            field.clear();
        } else {
            // The plain run up to the next comma, quote or line end at once: a day's record
            // is mostly such runs.
            qsizetype end = i + 1;
            while (end < text.size() && text[end] != ',' && text[end] != '"' && text[end] != '\n' &&
                   text[end] != '\r') {
                ++end;
            }
            field.append(text.constData() + i, end - i);
            i = end - 1;
        }
    }
    if (any) {
        record.fields << QString::fromUtf8(field);
        records.push_back(std::move(record));
    }
    return records;
}

RecordReading ReadSessionRecord(const QByteArray& content) {
    RecordReading reading;
    const std::vector<CsvRecord> records = SplitCsv(content);
    if (records.empty()) {
        reading.problems.push_back({1, QStringLiteral("empty file, no header")});
        return reading;
    }
    const QStringList& header = records.front().fields;
    if (header == HeaderNames(RecordColumns::Original)) {
        reading.columns = RecordColumns::Original;
    } else if (header == HeaderNames(RecordColumns::Current)) {
        reading.columns = RecordColumns::Current;
    } else {
        reading.problems.push_back(
            {1, QStringLiteral("unknown header \"%1\"").arg(header.join(u','))});
        return reading;
    }
    reading.headerKnown = true;
    const qsizetype width = header.size();
    // The card that a SAVED line belongs to: the last one of that time, reader and ATR.
    QHash<QString, std::size_t> lastCard;
    const auto key = [](const QStringList& f) { return f[0] + u'\n' + f[1] + u'\n' + f[2]; };
    for (std::size_t i = 1; i < records.size(); ++i) {
        const CsvRecord& record = records[i];
        if (record.fields.size() == 1 && record.fields[0].isEmpty()) continue;  // a blank line
        if (record.fields.size() != width) {
            reading.problems.push_back(
                {record.line, QStringLiteral("%1 fields where the header has %2")
                                  .arg(record.fields.size())
                                  .arg(width)});
            continue;
        }
        const QString& verdict = record.fields[3];
        if (verdict == QStringLiteral("SAVED")) {
            const auto card = lastCard.constFind(key(record.fields));
            if (card == lastCard.constEnd()) {
                reading.problems.push_back(
                    {record.line, QStringLiteral("a saved file of no card before it")});
            } else {
                reading.cards[*card].card.resultFile = record.fields[9];
            }
            continue;
        }
        if (verdict != VerdictText(Verdict::Pass) && verdict != VerdictText(Verdict::Failed)) {
            reading.problems.push_back(
                {record.line, QStringLiteral("unknown verdict \"%1\"").arg(verdict)});
            continue;
        }
        RecordedCard card{record.line, {}};
        const QString problem = ReadCardLine(record.fields, reading.columns, card.card);
        if (!problem.isEmpty()) {
            reading.problems.push_back({record.line, problem});
            continue;
        }
        lastCard.insert(key(record.fields), reading.cards.size());
        reading.cards.push_back(std::move(card));
    }
    return reading;
}

}  // namespace qel
