#pragma once

#include <QJsonValue>
#include <QString>
#include <span>
#include <string_view>

#include "results/CardOutcome.h"

namespace qel {

// What the line of a save (a card's log written to its result file) holds in a column.
enum class OnSave {
    Blank,   // nothing
    Kept,    // the card's own value: what finds the card's line again, and the file
    Marked,  // "SAVED", where a card's line has its verdict
};

// One column of the session record, and everything that stands for it elsewhere: the
// record database's column, the runner's JSON key, how the value is taken from a card and
// read back. A column added here is added to TestSession.csv, the database's table, its
// spool and the runner's JSON at once; docs/formats.md and docs/record-database.md are held
// to this table by a test.
struct RecordColumn {
    const char* header;  // the name in TestSession.csv's header line
    bool original;       // one of the ten a record had from its start (RecordColumns::Original)
    OnSave onSave;
    // Where the runner's JSON holds the value: a key of the card's object, or "object.key"
    // inside an object of it; "" for none.
    const char* jsonKey;
    const char* dbColumn;  // of the table qel_card_lines
    const char* dbType;    // its SQL type there
    // Its SQL type in qel_saves, for a Kept column.
    const char* dbSaveType;

    // The field of a card's line; a result file is named from the record's folder.
    QString (*text)(const CardOutcome& card, const QString& folder);
    // The field read back into a card: what is wrong with it, or empty. None for a column
    // that tells what the other columns already hold (the ATR's facts).
    QString (*read)(const QString& field, CardOutcome& card);
    // The database's value where it is not the field as a record without a folder has it.
    QString (*dbText)(const CardOutcome& card);
    // The JSON value; undefined for an inner key whose object is null for this card.
    QJsonValue (*json)(const CardOutcome& card);
    // The JSON value read back; none where the JSON is not read back.
    void (*readJson)(const QJsonValue& value, CardOutcome& card);
};

// The forms of a record file. Original: the ten columns a record had from its start, up to
// "Result file". Current: all of them. A file keeps the columns its header names: lines
// added to an older file take its form, and nothing in it is rewritten.
enum class RecordColumns { Original, Current };

// The columns of that form, in the order of TestSession.csv: the original ones first.
std::span<const RecordColumn> SessionRecordColumns(RecordColumns form = RecordColumns::Current);

// Where the column of that header stands in SessionRecordColumns(): for what reads the
// record's lines by the columns' meaning (a save's line finds its card by the time, reader
// and ATR). A name that no column has is a programming error.
qsizetype RecordColumnIndex(std::string_view header);

// The verdict field of a save's line.
inline constexpr const char* kSavedVerdict = "SAVED";

// The file's name alone when it lies in `folder`, else (and for no folder) its absolute path.
QString RecordedFileName(const QString& folder, const QString& resultFile);

}  // namespace qel
