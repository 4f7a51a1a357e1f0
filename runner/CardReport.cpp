#include "CardReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <span>

#include "checks/AtrFacts.h"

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

namespace {

// The answer to reset as the card's facts tell it: well formed or not, and what it offers.
QJsonObject AtrObject(const QByteArray& atr) {
    const AtrFacts facts = ReadAtr(std::span(reinterpret_cast<const uint8_t*>(atr.constData()),
                                             static_cast<std::size_t>(atr.size())));
    QJsonArray protocols;
    for (const int protocol : facts.protocols)
        protocols.append(QStringLiteral("T=%1").arg(protocol));
    if (!facts.wellFormed()) protocols = QJsonArray();
    return {{QStringLiteral("wellFormed"), facts.wellFormed()},
            {QStringLiteral("failure"), QString::fromStdString(facts.failure)},
            {QStringLiteral("protocols"), protocols},
            {QStringLiteral("historicalBytes"),
             facts.wellFormed() ? QString::fromStdString(HistoricalText(facts.historicalBytes))
                                : QString()}};
}

QJsonValue TimesValue(const std::optional<CommandTimes>& times) {
    if (!times) return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("median"), static_cast<qint64>(times->medianMicros)},
                       {QStringLiteral("p95"), static_cast<qint64>(times->p95Micros)},
                       {QStringLiteral("max"), static_cast<qint64>(times->maxMicros)}};
}

std::optional<CommandTimes> TimesFrom(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    return CommandTimes{o.value(QStringLiteral("median")).toInteger(),
                        o.value(QStringLiteral("p95")).toInteger(),
                        o.value(QStringLiteral("max")).toInteger()};
}

}  // namespace

QByteArray CardJsonLine(int number, const CardOutcome& card) {
    QJsonObject object{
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
        {QStringLiteral("verdictMode"), VerdictModeText(card.verdictMode)},
        {QStringLiteral("note"), card.note},
        {QStringLiteral("commandMicros"), TimesValue(card.commandTimes)},
    };
    // No power-up, no answer to reset to tell of.
    object.insert(QStringLiteral("atrFacts"),
                  card.atr.isEmpty() ? QJsonValue(QJsonValue::Null) : AtrObject(card.atr));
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
    card.verdictMode =
        o.value(QStringLiteral("verdictMode")).toString() == VerdictModeText(VerdictMode::Strict)
            ? VerdictMode::Strict
            : VerdictMode::Transport;
    card.note = o.value(QStringLiteral("note")).toString();
    card.commandTimes = TimesFrom(o.value(QStringLiteral("commandMicros")));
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
