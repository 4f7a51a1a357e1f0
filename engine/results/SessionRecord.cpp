/*
 * Turns a card's outcome into CSV lines for the session record and appends them. The header, card
 * and save lines each walk SessionRecordColumns for one column set and quote every field with
 * CsvField. append gives AppendWholeLine the current header and a maker that receives the file's
 * first line, so a file begun under the original header keeps getting lines in its own columns.
 * failing_ persists between calls so that a run of failures is reported once.
 */
#include "results/SessionRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "results/WholeLineAppend.h"

namespace qel {

namespace {

// Example: fields a and b,c give a,"b,c" then CR LF, encoded as UTF-8.
QByteArray CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields) quoted << CsvField(field);
    return quoted.join(u',').toUtf8() + "\r\n";
}

}  // namespace

QString CsvField(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    // Text free of comma, quote, CR and LF comes back unchanged; otherwise ab"c, for instance,
    // becomes "ab""c".
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); })) {
        return text;
    }
    QString doubled = text;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QByteArray SessionRecordHeader(RecordColumns columns) {
    QStringList names;
    for (const RecordColumn& column : SessionRecordColumns(columns))
        names << QLatin1String(column.header);
    return CsvLine(names);
}

RecordColumns ColumnsOfHeader(const QByteArray& firstLine) {
    QByteArray line = firstLine;
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    QByteArray original = SessionRecordHeader(RecordColumns::Original);
    // Drops the CR LF that SessionRecordHeader ends with.
    original.chop(2);
    // Any line other than the exact original header, even an empty or unknown one, gives Current.
    return line == original ? RecordColumns::Original : RecordColumns::Current;
}

QStringList SessionRecordCardFields(const CardOutcome& card, const QString& folder,
                                    RecordColumns columns) {
    QStringList fields;
    for (const RecordColumn& column : SessionRecordColumns(columns))
        fields << column.text(card, folder);
    return fields;
}

QByteArray SessionRecordCardLine(const CardOutcome& card, const QString& folder,
                                 RecordColumns columns) {
    return CsvLine(SessionRecordCardFields(card, folder, columns));
}

QStringList SessionRecordSavedFields(const CardOutcome& card, const QString& folder,
                                     RecordColumns columns) {
    QStringList fields;
    for (const RecordColumn& column : SessionRecordColumns(columns)) {
        // Kept copies the card's text, Marked puts the saved verdict and Blank leaves the field
        // empty.
        switch (column.onSave) {
            case OnSave::Kept:
                fields << column.text(card, folder);
                break;
            case OnSave::Marked:
                fields << QLatin1String(kSavedVerdict);
                break;
            case OnSave::Blank:
                fields << QString();
                break;
        }
    }
    return fields;
}

QByteArray SessionRecordSavedLine(const CardOutcome& card, const QString& folder,
                                  RecordColumns columns) {
    return CsvLine(SessionRecordSavedFields(card, folder, columns));
}

SessionRecord::SessionRecord(const QString& folder, bool enabled)
    : folder_(folder),
      path_(QDir(folder).filePath(QString::fromLatin1(kSessionRecordFileName))),
      enabled_(enabled) {}

std::optional<QString> SessionRecord::appendCard(const CardOutcome& card) {
    if (!enabled_) return std::nullopt;
    return append(card, &SessionRecordCardLine);
}

std::optional<QString> SessionRecord::appendSaved(const CardOutcome& card) {
    if (!enabled_) return std::nullopt;
    return append(card, &SessionRecordSavedLine);
}

std::optional<QString> SessionRecord::append(const CardOutcome& card, LineMaker makeLine) {
    const QString failure =
        AppendWholeLine(path_, SessionRecordHeader(), [&](const QByteArray& firstLine) {
            // The columns follow the file's existing first line, not the current default.
            return makeLine(card, folder_, ColumnsOfHeader(firstLine));
        });
    if (failure.isEmpty()) {
        // A line that went through ends any run of failures, so the next failure is shown again.
        failing_ = false;
        return std::nullopt;
    }
    // Only the first failure after a success returns text; later ones stay silent.
    if (failing_) return std::nullopt;
    failing_ = true;
    return QStringLiteral("Session record NOT written: %1 (%2)").arg(path_, failure);
}

}  // namespace qel
