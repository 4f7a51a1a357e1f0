#include "results/SessionRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "checks/AtrFacts.h"
#include "results/WholeLineAppend.h"

namespace qel {

namespace {

QByteArray CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields) quoted << CsvField(field);
    return quoted.join(u',').toUtf8() + "\r\n";
}

// The columns that came after "Result file", in their order.
const QStringList& AddedColumns() {
    static const QStringList names{QStringLiteral("Verdict mode"),
                                   QStringLiteral("Note"),
                                   QStringLiteral("ATR well formed"),
                                   QStringLiteral("Protocols"),
                                   QStringLiteral("Historical bytes"),
                                   QStringLiteral("Command median us"),
                                   QStringLiteral("Command 95th percentile us"),
                                   QStringLiteral("Command max us")};
    return names;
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
    if (!folder.isEmpty() && QDir::cleanPath(file.absolutePath()) ==
                                 QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) {
        return file.fileName();
    }
    return QDir::cleanPath(file.absoluteFilePath());
}

QByteArray SessionRecordHeader(RecordColumns columns) {
    QStringList names{QStringLiteral("Time"),
                      QStringLiteral("Reader"),
                      QStringLiteral("ATR"),
                      QStringLiteral("Verdict"),
                      QStringLiteral("Seconds"),
                      QStringLiteral("Commands"),
                      QStringLiteral("First failure"),
                      QStringLiteral("At command"),
                      QStringLiteral("Responses not 90 00"),
                      QStringLiteral("Result file")};
    if (columns == RecordColumns::Current) names << AddedColumns();
    return CsvLine(names);
}

RecordColumns ColumnsOfHeader(const QByteArray& firstLine) {
    QByteArray line = firstLine;
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    QByteArray original = SessionRecordHeader(RecordColumns::Original);
    original.chop(2);
    return line == original ? RecordColumns::Original : RecordColumns::Current;
}

QStringList SessionRecordCardFields(const CardOutcome& card, const QString& folder,
                                    RecordColumns columns) {
    QStringList fields{IsoDateTime(card.finishedAt),
                       card.reader,
                       AtrText(card.atr),
                       VerdictText(card.verdict),
                       card.secondsText,
                       QString::number(card.commandsSent),
                       card.firstFailure,
                       card.failedCommand,
                       QString::number(card.responsesNot9000),
                       RecordedFileName(folder, card.resultFile)};
    if (columns == RecordColumns::Current) {
        fields << VerdictModeText(card.verdictMode) << card.note;
        if (card.atr.isEmpty()) {
            fields << QString() << QString() << QString();
        } else {
            const auto atr = std::span(reinterpret_cast<const uint8_t*>(card.atr.constData()),
                                       static_cast<std::size_t>(card.atr.size()));
            const AtrFacts facts = ReadAtr(atr);
            fields << (facts.wellFormed() ? QStringLiteral("yes")
                                          : QString::fromStdString(facts.failure))
                   << (facts.wellFormed() ? QString::fromStdString(ProtocolsText(facts.protocols))
                                          : QString())
                   << (facts.wellFormed()
                           ? QString::fromStdString(HistoricalText(facts.historicalBytes))
                           : QString());
        }
        const auto& times = card.commandTimes;
        for (const auto micros :
             {&CommandTimes::medianMicros, &CommandTimes::p95Micros, &CommandTimes::maxMicros}) {
            fields << (times ? QString::number((*times).*micros) : QString());
        }
    }
    return fields;
}

QByteArray SessionRecordCardLine(const CardOutcome& card, const QString& folder,
                                 RecordColumns columns) {
    return CsvLine(SessionRecordCardFields(card, folder, columns));
}

QStringList SessionRecordSavedFields(const CardOutcome& card, const QString& folder,
                                     RecordColumns columns) {
    QStringList fields{IsoDateTime(card.finishedAt),
                       card.reader,
                       AtrText(card.atr),
                       QStringLiteral("SAVED"),
                       {},
                       {},
                       {},
                       {},
                       {},
                       RecordedFileName(folder, card.resultFile)};
    if (columns == RecordColumns::Current) {
        for (qsizetype i = 0; i < AddedColumns().size(); ++i) fields << QString();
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
            return makeLine(card, folder_, ColumnsOfHeader(firstLine));
        });
    if (failure.isEmpty()) {
        failing_ = false;
        return std::nullopt;
    }
    if (failing_) return std::nullopt;
    failing_ = true;
    return QStringLiteral("Session record NOT written: %1 (%2)").arg(path_, failure);
}

}  // namespace qel
