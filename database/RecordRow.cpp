/*
 * Turns a card outcome into a database row, and a row into the spool's one-line JSON form and
 * back. CardRow and SaveRow give each row a fresh random id. ReadSpoolLine takes back only what
 * SpoolLine could have written, and RefusedSpoolLine adds the database's reason to such a line.
 */
#include "RecordRow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "results/SessionRecord.h"

namespace qel::db {

namespace {

// 128 random bits from the system generator as 32 lowercase hex digits, the length ReadSpoolLine
// checks.
QString NewId() {
    quint64 halves[2];
    QRandomGenerator::system()->fillRange(halves);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(halves), sizeof halves).toHex());
}

QString KindName(RecordRow::Kind kind) {
    return kind == RecordRow::Kind::Card ? QStringLiteral("card") : QStringLiteral("save");
}

}  // namespace

RecordRow CardRow(const CardOutcome& card, const QString& station) {
    RecordRow row{NewId(), RecordRow::Kind::Card, station, {}};
    for (const RecordColumn& column : SessionRecordColumns()) {
        // A column's database text is used when it has one, else its file text; fields keep the
        // order of SessionRecordColumns.
        row.fields << (column.dbText ? column.dbText(card) : column.text(card, QString()));
    }
    return row;
}

RecordRow SaveRow(const CardOutcome& card, const QString& station) {
    return {NewId(), RecordRow::Kind::Save, station,
            SessionRecordSavedFields(card, QString(), RecordColumns::Current)};
}

QByteArray SpoolLine(const RecordRow& row) {
    const QJsonObject object{{QStringLiteral("id"), row.id},
                             {QStringLiteral("kind"), KindName(row.kind)},
                             {QStringLiteral("station"), row.station},
                             {QStringLiteral("fields"), QJsonArray::fromStringList(row.fields)}};
    // Compact JSON holds no newline, so the LF ends the line and WholeLines splits on it.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<RecordRow> ReadSpoolLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Broken JSON, as from a line cut off mid-write, or JSON that is not an object, gives none.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    RecordRow row;
    row.id = object.value(QStringLiteral("id")).toString();
    const QString kind = object.value(QStringLiteral("kind")).toString();
    row.station = object.value(QStringLiteral("station")).toString();
    for (const QJsonValue field : object.value(QStringLiteral("fields")).toArray()) {
        row.fields << field.toString();
    }
    // An id of any other length, or a kind other than card or save, makes the line unreadable.
    if (row.id.size() != 32 ||
        (kind != KindName(RecordRow::Kind::Card) && kind != KindName(RecordRow::Kind::Save))) {
        return std::nullopt;
    }
    // A field count unlike the columns' count is refused too, so a row read back always has one
    // field per column.
    if (row.fields.size() != static_cast<qsizetype>(SessionRecordColumns().size()))
        return std::nullopt;
    row.kind =
        kind == KindName(RecordRow::Kind::Card) ? RecordRow::Kind::Card : RecordRow::Kind::Save;
    return row;
}

QByteArray RefusedSpoolLine(const QByteArray& line, const QString& why) {
    // A line that does not parse gives an empty object here, so the result then holds only the
    // reason.
    QJsonObject object = QJsonDocument::fromJson(line).object();
    object.insert(QStringLiteral("refused"), why);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace qel::db
