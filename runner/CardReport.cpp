#include "CardReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qel {

QString CardTextLine(int number, const CardOutcome& card) {
    QString line =
        QStringLiteral("%1  %2  %3 s  ATR %4  %5")
            .arg(number, 4)
            .arg(VerdictText(card.verdict), -6)
            .arg(card.secondsText.isEmpty() ? QStringLiteral("-") : card.secondsText,
                 AtrText(card.atr),
                 card.resultFile.isEmpty() ? QStringLiteral("(not saved)") : card.resultFile);
    if (!card.firstFailure.isEmpty()) {
        line += QStringLiteral("  %1 at %2").arg(card.firstFailure, card.failedCommand);
    }
    return line;
}

QByteArray CardJsonLine(int number, const CardOutcome& card) {
    const QJsonObject object{
        {QStringLiteral("card"), number},
        {QStringLiteral("time"), IsoDateTime(card.finishedAt)},
        {QStringLiteral("reader"), card.reader},
        {QStringLiteral("atr"), AtrText(card.atr)},
        {QStringLiteral("verdict"), VerdictText(card.verdict)},
        {QStringLiteral("seconds"), card.seconds},
        {QStringLiteral("secondsText"), card.secondsText},
        {QStringLiteral("commands"), card.commandsSent},
        {QStringLiteral("firstFailure"), card.firstFailure},
        {QStringLiteral("failedCommand"), card.failedCommand},
        {QStringLiteral("responsesNot9000"), card.responsesNot9000},
        {QStringLiteral("resultFile"), card.resultFile},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<NumberedCard> CardFromJsonLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    const QString verdict = o.value(QStringLiteral("verdict")).toString();
    const QDateTime time =
        QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
    if (!o.value(QStringLiteral("card")).isDouble() || !time.isValid() ||
        (verdict != VerdictText(Verdict::Pass) && verdict != VerdictText(Verdict::Failed))) {
        return std::nullopt;
    }
    CardOutcome card;
    card.finishedAt = time;
    card.reader = o.value(QStringLiteral("reader")).toString();
    card.atr = QByteArray::fromHex(o.value(QStringLiteral("atr")).toString().toLatin1());
    card.verdict = verdict == VerdictText(Verdict::Pass) ? Verdict::Pass : Verdict::Failed;
    card.seconds = o.value(QStringLiteral("seconds")).toDouble();
    card.secondsText = o.value(QStringLiteral("secondsText")).toString();
    card.commandsSent = o.value(QStringLiteral("commands")).toInt();
    card.firstFailure = o.value(QStringLiteral("firstFailure")).toString();
    card.failedCommand = o.value(QStringLiteral("failedCommand")).toString();
    card.responsesNot9000 = o.value(QStringLiteral("responsesNot9000")).toInt();
    card.resultFile = o.value(QStringLiteral("resultFile")).toString();
    return NumberedCard{o.value(QStringLiteral("card")).toInt(), card};
}

QString ReaderFolderName(const QString& fullReaderName) {
    QString name = fullReaderName;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) c = u'_';
    }
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return name.isEmpty() ? QStringLiteral("_") : QString(name.size(), u'_');
    }
    return name;
}

}  // namespace qel
