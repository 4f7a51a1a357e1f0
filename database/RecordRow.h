#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "results/CardOutcome.h"

namespace qel::db {

// One line of the session record on its way to the database: a card's line or a save, with
// the station it came from and an id of its own, so that a line sent twice (a program killed
// after the database took it, before the spool forgot it) is stored once.
struct RecordRow {
    enum class Kind { Card, Save };

    QString id;  // 32 hex digits, random
    Kind kind = Kind::Card;
    QString station;  // the host name
    // The record file's columns, the current ones, for the database: the seconds as a plain
    // number (the file has them as the operator's locale shows them) and the result file as
    // its absolute path, since the database is read away from the station.
    QStringList fields;
};

RecordRow CardRow(const CardOutcome& card, const QString& station);
RecordRow SaveRow(const CardOutcome& card, const QString& station);

// The line the spool keeps: one JSON object, ended by LF.
QByteArray SpoolLine(const RecordRow& row);
// None for a line that is not one (a line cut short when its writer was killed).
std::optional<RecordRow> ReadSpoolLine(const QByteArray& line);
// A spool line the database refused, with its words ("refused"): still a spool line, to be
// sent again by hand once what was wrong is mended.
QByteArray RefusedSpoolLine(const QByteArray& line, const QString& why);

}  // namespace qel::db
