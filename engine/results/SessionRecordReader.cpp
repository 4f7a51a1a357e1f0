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

// What is wrong with a card's line, or empty; the card is filled as far as it reads.
QString ReadCardLine(const QStringList& f, RecordColumns columns, CardOutcome& card) {
    const auto read = SessionRecordColumns(columns);
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].read == nullptr) continue;
        const QString problem = read[i].read(f[static_cast<qsizetype>(i)], card);
        if (!problem.isEmpty()) return problem;
    }
    card.ending = card.verdict == Verdict::Pass ? CardEnding::Completed : CardEnding::Failed;
    return {};
}

// The record that starts at `at`, the start of line `line`; `at` ends past its line end.
CsvRecord NextCsvRecord(const QByteArray& text, qsizetype& at, qsizetype line) {
    CsvRecord record{line, {}, 1};
    QByteArray field;
    bool quoted = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++record.lines;
                field += c;
            }
            continue;
        }
        if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            at += c == '\r' ? 2 : 1;
            break;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.fields << QString::fromUtf8(field);
            field.clear();
        } else {
            // The plain run up to the next comma, quote or line end at once: a day's record
            // is mostly such runs.
            qsizetype end = at + 1;
            while (end < text.size() && text[end] != ',' && text[end] != '"' && text[end] != '\n' &&
                   text[end] != '\r') {
                ++end;
            }
            field.append(text.constData() + at, end - at);
            at = end - 1;
        }
    }
    record.fields << QString::fromUtf8(field);
    return record;
}

// Whether the line at `at` starts as every line of the record does: a time, then a comma.
bool StartsCardLine(const QByteArray& text, qsizetype at) {
    constexpr qsizetype kLongestTime = 40;
    const qsizetype comma = text.indexOf(',', at);
    if (comma < 0 || comma - at > kLongestTime) return false;
    const QByteArray first = text.mid(at, comma - at);
    if (first.contains('\n')) return false;
    return QDateTime::fromString(QString::fromLatin1(first), Qt::ISODate).isValid();
}

}  // namespace

std::vector<CsvRecord> SplitCsv(const QByteArray& text) {
    std::vector<CsvRecord> records;
    qsizetype line = 1;
    for (qsizetype at = 0; at < text.size();) {
        records.push_back(NextCsvRecord(text, at, line));
        line += records.back().lines;
    }
    return records;
}

RecordReading ReadSessionRecord(const QByteArray& content) {
    RecordReading reading;
    if (content.isEmpty()) {
        reading.problems.push_back({1, QStringLiteral("empty file, no header"), 1});
        return reading;
    }
    qsizetype at = 0;
    const CsvRecord headerRecord = NextCsvRecord(content, at, 1);
    qsizetype line = 1 + headerRecord.lines;
    const QStringList& header = headerRecord.fields;
    if (header == HeaderNames(RecordColumns::Original)) {
        reading.columns = RecordColumns::Original;
    } else if (header == HeaderNames(RecordColumns::Current)) {
        reading.columns = RecordColumns::Current;
    } else {
        reading.problems.push_back(
            {1, QStringLiteral("unknown header \"%1\"").arg(header.join(u',')), 1});
        return reading;
    }
    reading.headerKnown = true;
    const qsizetype width = header.size();
    // The card that a SAVED line belongs to: the last one of that time, reader and ATR.
    QHash<QString, std::size_t> lastCard;
    static const qsizetype time = RecordColumnIndex("Time");
    static const qsizetype reader = RecordColumnIndex("Reader");
    static const qsizetype atr = RecordColumnIndex("ATR");
    static const qsizetype verdictColumn = RecordColumnIndex("Verdict");
    static const qsizetype resultFile = RecordColumnIndex("Result file");
    const auto key = [](const QStringList& f) {
        return f[time] + u'\n' + f[reader] + u'\n' + f[atr];
    };
    // What is wrong with a record, or empty when it was taken (or was a blank line).
    const auto take = [&](const CsvRecord& record) -> QString {
        if (record.fields.size() == 1 && record.fields[0].isEmpty()) return {};  // a blank line
        if (record.fields.size() != width) {
            return QStringLiteral("%1 fields where the header has %2")
                .arg(record.fields.size())
                .arg(width);
        }
        const QString& verdict = record.fields[verdictColumn];
        if (verdict == QLatin1String(kSavedVerdict)) {
            const auto card = lastCard.constFind(key(record.fields));
            if (card == lastCard.constEnd())
                return QStringLiteral("a saved file of no card before it");
            reading.cards[*card].card.resultFile = record.fields[resultFile];
            return {};
        }
        if (verdict != VerdictText(Verdict::Pass) && verdict != VerdictText(Verdict::Failed)) {
            return QStringLiteral("unknown verdict \"%1\"").arg(verdict);
        }
        RecordedCard card{record.line, {}};
        const QString problem = ReadCardLine(record.fields, reading.columns, card.card);
        if (!problem.isEmpty()) return problem;
        lastCard.insert(key(record.fields), reading.cards.size());
        reading.cards.push_back(std::move(card));
        return {};
    };
    while (at < content.size()) {
        const qsizetype start = at;
        const CsvRecord record = NextCsvRecord(content, at, line);
        line += record.lines;
        const QString words = take(record);
        if (words.isEmpty()) continue;
        RecordLineProblem problem{record.line, words, record.lines};
        // A stray quote (a note typed into the file) runs on over the lines after it, up to
        // the next quote or the file's end: the cards' lines among them are read again, from
        // the first line after the bad one that starts as a card's line does.
        if (record.lines > 1) {
            qsizetype next = content.indexOf('\n', start) + 1;
            qsizetype nextLine = record.line + 1;
            while (next > 0 && next < at && !StartsCardLine(content, next)) {
                next = content.indexOf('\n', next) + 1;
                ++nextLine;
            }
            if (next > 0 && next < at) {
                problem.lines = nextLine - record.line;
                problem.words += QStringLiteral(
                                     " (a quote left open; %1 line(s) passed over, read on "
                                     "from line %2)")
                                     .arg(problem.lines)
                                     .arg(nextLine);
                at = next;
                line = nextLine;
            }
        }
        reading.problems.push_back(problem);
    }
    return reading;
}

}  // namespace qel
