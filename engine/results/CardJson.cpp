/*
 * Turns a card's outcome into one compact JSON object for a session record and reads such objects
 * back into numbered cards. Writing puts the fixed keys first, then lets each session record
 * column with a JSON writer add its value, at the top level or inside a nested object when its key
 * reads "object.key". Reading walks the same column table through the same key split, so both
 * directions stay in step with the column list. A read card must carry a valid finish time and a
 * verdict.
 */
#include "results/CardJson.h"

#include <QJsonDocument>

#include "checks/AtrFacts.h"
#include "results/RecordColumn.h"

namespace qel {

namespace {

const QString kKind = QStringLiteral("kind");
const QString kCardKind = QStringLiteral("card");
// The card's number goes under the key "card", beside "kind" whose value is also "card".
const QString kNumber = QStringLiteral("card");
const QString kSecondsText = QStringLiteral("secondsText");

// A column's key: the card's own, or an inner one as "object.key".
struct JsonPlace {
    QString outer;
    QString inner;  // empty for a key of the card's own
};

// Splits at the first dot only: "a.b.c" gives outer "a" and inner "b.c"; a key without a dot gives
// an empty inner.
JsonPlace PlaceOf(const RecordColumn& column) {
    const QString key = QString::fromLatin1(column.jsonKey);
    const qsizetype dot = key.indexOf(u'.');
    if (dot < 0) return {key, {}};
    return {key.left(dot), key.mid(dot + 1)};
}

}  // namespace

QByteArray CardJsonLine(int number, const CardOutcome& card) {
    const QJsonValue none(QJsonValue::Null);
    const std::optional<double> rate = CommandsPerSecond(card);
    // Rounds are null for a PSE loop card, seconds text is null when the card has no seconds, and
    // the rate is null when none can be worked out.
    QJsonObject object{
        {kKind, kCardKind},
        {kNumber, number},
        {kSecondsText, HasSeconds(card) ? QJsonValue(card.secondsText) : none},
        {QStringLiteral("ending"), CardEndingText(card.ending)},
        {QStringLiteral("pseLoop"), card.pseLoop},
        {QStringLiteral("rounds"), card.pseLoop ? none : QJsonValue(card.rounds)},
        {QStringLiteral("commandsPerSecond"), rate ? QJsonValue(*rate) : none},
    };
    for (const RecordColumn& column : SessionRecordColumns()) {
        if (column.json == nullptr) continue;
        const JsonPlace place = PlaceOf(column);
        const QJsonValue value = column.json(card);
        if (place.inner.isEmpty()) {
            // A top-level column key that matches a fixed key above replaces its value.
            object.insert(place.outer, value);
        } else if (value.isUndefined()) {
            // No power-up, no answer to reset to tell of; no command, no times.
            if (!object.contains(place.outer)) object.insert(place.outer, none);
        } else {
            // A null left by an earlier undefined value turns into an empty object here, so a
            // later defined value still makes its nested object.
            QJsonObject inner = object.value(place.outer).toObject();
            inner.insert(place.inner, value);
            object.insert(place.outer, inner);
        }
    }
    // The rule the ATR breaks, beside whether it breaks one: the record has both in one column.
    const QString facts = QStringLiteral("atrFacts");
    // Only added when some column built an atrFacts object; a null atrFacts stays null.
    if (object.value(facts).isObject()) {
        QJsonObject inner = object.value(facts).toObject();
        inner.insert(QStringLiteral("failure"),
                     QString::fromStdString(
                         ReadAtr(std::span(reinterpret_cast<const uint8_t*>(card.atr.constData()),
                                           static_cast<std::size_t>(card.atr.size())))
                             .failure));
        object.insert(facts, inner);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<NumberedCard> CardFromJsonLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Bad JSON, or JSON that is not an object, reads as no card.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return CardFromJsonObject(document.object());
}

bool IsCardObject(const QJsonObject& object) {
    const QJsonValue kind = object.value(kKind);
    // An object with no kind, or a kind that is not a string, counts as a card object.
    return !kind.isString() || kind == kCardKind;
}

std::optional<NumberedCard> CardFromJsonObject(const QJsonObject& o) {
    const QJsonValue kind = o.value(kKind);
    // Any kind given other than the string "card" is refused, and so is a number that is not a
    // JSON number.
    if ((!kind.isUndefined() && kind != kCardKind) || !o.value(kNumber).isDouble())
        return std::nullopt;
    CardOutcome card;
    for (const RecordColumn& column : SessionRecordColumns()) {
        if (column.readJson == nullptr) continue;
        const JsonPlace place = PlaceOf(column);
        const QJsonValue outer = o.value(place.outer);
        if (place.inner.isEmpty()) {
            column.readJson(outer, card);
        } else if (outer.isObject()) {
            column.readJson(outer.toObject().value(place.inner), card);
        }
    }
    // Without a valid finish time or a verdict the object is no card, whatever the columns read.
    if (!card.finishedAt.isValid() || card.verdict == Verdict::None) return std::nullopt;
    card.secondsText = o.value(kSecondsText).toString();
    card.ending =
        CardEndingFrom(o.value(QStringLiteral("ending")).toString())
            .value_or(card.verdict == Verdict::Pass ? CardEnding::Completed : CardEnding::Failed);
    card.pseLoop = o.value(QStringLiteral("pseLoop")).toBool();
    // A missing or null rounds reads as 0; a missing pseLoop reads as false.
    card.rounds = o.value(QStringLiteral("rounds")).toInt();
    return NumberedCard{o.value(kNumber).toInt(), card};
}

QString JsonCardSecondsProblem(const QJsonObject& object, CardOutcome& card) {
    // The column index is looked up once, on the first call.
    static const auto column = static_cast<std::size_t>(RecordColumnIndex("Seconds"));
    const QJsonValue seconds = object.value(PlaceOf(SessionRecordColumns()[column]).outer);
    if (seconds.isDouble()) {
        // A numeric seconds value fills an empty text: 1.5 gives "1.5".
        if (card.secondsText.isEmpty()) card.secondsText = QString::number(seconds.toDouble());
        return {};
    }
    // Seconds that are not a number are a problem only when a seconds text was read.
    if (card.secondsText.isEmpty()) return {};
    return QStringLiteral("bad seconds \"%1\"").arg(card.secondsText);
}

}  // namespace qel
