#include "results/SessionRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "results/WholeLineAppend.h"

namespace qel {

namespace {

QByteArray CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields) quoted << CsvField(field);
    return quoted.join(u',').toUtf8() + "\r\n";
}

}  // namespace

QString CsvField(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); })) {
        return text;
    }
    QString doubled = text;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString RecordedFileName(const QString& folder, const QString& resultFile) {
    if (resultFile.isEmpty()) return {};
    const QFileInfo file(resultFile);
    if (QDir::cleanPath(file.absolutePath()) ==
        QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) {
        return file.fileName();
    }
    return QDir::cleanPath(file.absoluteFilePath());
}

QByteArray SessionRecordHeader() {
    return CsvLine({QStringLiteral("Time"), QStringLiteral("Reader"), QStringLiteral("ATR"),
                    QStringLiteral("Verdict"), QStringLiteral("Seconds"),
                    QStringLiteral("Commands"), QStringLiteral("First failure"),
                    QStringLiteral("At command"), QStringLiteral("Responses not 90 00"),
                    QStringLiteral("Result file")});
}

QByteArray SessionRecordCardLine(const CardOutcome& card, const QString& folder) {
    return CsvLine({IsoDateTime(card.finishedAt), card.reader, AtrText(card.atr),
                    VerdictText(card.verdict), card.secondsText, QString::number(card.commandsSent),
                    card.firstFailure, card.failedCommand, QString::number(card.responsesNot9000),
                    RecordedFileName(folder, card.resultFile)});
}

QByteArray SessionRecordSavedLine(const CardOutcome& card, const QString& folder) {
    return CsvLine({IsoDateTime(card.finishedAt),
                    card.reader,
                    AtrText(card.atr),
                    QStringLiteral("SAVED"),
                    {},
                    {},
                    {},
                    {},
                    {},
                    RecordedFileName(folder, card.resultFile)});
}

SessionRecord::SessionRecord(const QString& folder, bool enabled)
    : folder_(folder),
      path_(QDir(folder).filePath(QString::fromLatin1(kSessionRecordFileName))),
      enabled_(enabled) {}

std::optional<QString> SessionRecord::appendCard(const CardOutcome& card) {
    if (!enabled_) return std::nullopt;
    return append(SessionRecordCardLine(card, folder_));
}

std::optional<QString> SessionRecord::appendSaved(const CardOutcome& card) {
    if (!enabled_) return std::nullopt;
    return append(SessionRecordSavedLine(card, folder_));
}

std::optional<QString> SessionRecord::append(const QByteArray& line) {
    const QString failure = AppendWholeLine(path_, SessionRecordHeader(), line);
    if (failure.isEmpty()) {
        failing_ = false;
        return std::nullopt;
    }
    if (failing_) return std::nullopt;
    failing_ = true;
    return QStringLiteral("Session record NOT written: %1 (%2)").arg(path_, failure);
}

}  // namespace qel
