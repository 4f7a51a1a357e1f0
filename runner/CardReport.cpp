#include "CardReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <span>

#include "checks/AtrFacts.h"

namespace qel {

namespace {

QString EndingText(CardEnding ending) {
    switch (ending) {
        case CardEnding::Completed:
            return QStringLiteral("completed");
        case CardEnding::Failed:
            return QStringLiteral("failed");
        case CardEnding::CardRemoved:
            return QStringLiteral("card removed");
        case CardEnding::Stopped:
            return QStringLiteral("stopped");
    }
    return QString();
}

std::optional<CardEnding> EndingFrom(const QString& text) {
    for (const CardEnding ending : {CardEnding::Completed, CardEnding::Failed,
                                    CardEnding::CardRemoved, CardEnding::Stopped}) {
        if (EndingText(ending) == text) return ending;
    }
    return std::nullopt;
}

std::optional<double> CommandsPerSecond(const CardOutcome& card) {
    if (!HasSeconds(card) || card.seconds <= 0.0) return std::nullopt;
    return card.commandsSent / card.seconds;
}

// What the line tells beyond the verdict where the end was not the script's own: a PSE
// loop, or a non-stop run that its card's removal or a stop ended.
QString EndingLine(const CardOutcome& card) {
    if (card.pseLoop) {
        const QString exchanges = QStringLiteral("%1 exchanges").arg(card.commandsSent);
        switch (card.ending) {
            case CardEnding::Completed:
                return QStringLiteral("PSE loop ended by the card after ") + exchanges;
            case CardEnding::Failed:
                return QStringLiteral("PSE loop failed after ") + exchanges;
            case CardEnding::CardRemoved:
            case CardEnding::Stopped:
                return QStringLiteral("PSE loop %1 after %2")
                    .arg(EndingText(card.ending), exchanges);
        }
    }
    if (card.ending != CardEnding::CardRemoved && card.ending != CardEnding::Stopped) return {};
    const std::optional<double> rate = CommandsPerSecond(card);
    return QStringLiteral("%1 after %2 rounds, %3 commands, %4 commands/s")
        .arg(EndingText(card.ending))
        .arg(card.rounds)
        .arg(card.commandsSent)
        .arg(rate ? QString::number(*rate, 'f', 1) : QStringLiteral("-"));
}

}  // namespace

bool HasSeconds(const CardOutcome& card) {
    return !card.secondsText.isEmpty();
}

QString CardTextLine(int number, const CardOutcome& card) {
    QString line =
        QStringLiteral("%1  %2  %3 s  ATR %4  %5")
            .arg(number, 4)
            .arg(VerdictText(card.verdict), -6)
            .arg(card.secondsText.isEmpty() ? QStringLiteral("-") : card.secondsText,
                 AtrText(card.atr),
                 card.resultFile.isEmpty() ? QStringLiteral("(not saved)") : card.resultFile);
    const QString ending = EndingLine(card);
    if (!ending.isEmpty()) line += QStringLiteral("  ") + ending;
    const QString failure = FailureText(card);
    if (!failure.isEmpty()) line += QStringLiteral("  ") + failure;
    return line;
}

QString FailureText(const CardOutcome& card) {
    if (card.firstFailure.isEmpty()) return {};
    return QStringLiteral("%1 at %2").arg(card.firstFailure, card.failedCommand);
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
    const QJsonValue none(QJsonValue::Null);
    const std::optional<double> rate = CommandsPerSecond(card);
    QJsonObject object{
        {QStringLiteral("kind"), QStringLiteral("card")},
        {QStringLiteral("card"), number},
        {QStringLiteral("time"), IsoDateTime(card.finishedAt)},
        {QStringLiteral("reader"), card.reader},
        {QStringLiteral("atr"), AtrText(card.atr)},
        {QStringLiteral("verdict"), VerdictText(card.verdict)},
        {QStringLiteral("seconds"), HasSeconds(card) ? QJsonValue(card.seconds) : none},
        {QStringLiteral("secondsText"), HasSeconds(card) ? QJsonValue(card.secondsText) : none},
        {QStringLiteral("commands"), card.commandsSent},
        {QStringLiteral("firstFailure"), card.firstFailure},
        {QStringLiteral("failedCommand"), card.failedCommand},
        {QStringLiteral("responsesNot9000"), card.responsesNot9000},
        {QStringLiteral("resultFile"), card.resultFile},
        {QStringLiteral("verdictMode"), VerdictModeText(card.verdictMode)},
        {QStringLiteral("note"), card.note},
        {QStringLiteral("commandMicros"), TimesValue(card.commandTimes)},
        {QStringLiteral("ending"), EndingText(card.ending)},
        {QStringLiteral("pseLoop"), card.pseLoop},
        {QStringLiteral("rounds"), card.pseLoop ? none : QJsonValue(card.rounds)},
        {QStringLiteral("commandsPerSecond"), rate ? QJsonValue(*rate) : none},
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
    return CardFromJsonObject(document.object());
}

std::optional<NumberedCard> CardFromJsonObject(const QJsonObject& o) {
    const QString verdict = o.value(QStringLiteral("verdict")).toString();
    const QDateTime time =
        QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
    const QJsonValue kind = o.value(QStringLiteral("kind"));
    if ((!kind.isUndefined() && kind != QStringLiteral("card")) ||
        !o.value(QStringLiteral("card")).isDouble() || !time.isValid() ||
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
    card.ending =
        EndingFrom(o.value(QStringLiteral("ending")).toString())
            .value_or(card.verdict == Verdict::Pass ? CardEnding::Completed : CardEnding::Failed);
    card.pseLoop = o.value(QStringLiteral("pseLoop")).toBool();
    card.rounds = o.value(QStringLiteral("rounds")).toInt();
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
