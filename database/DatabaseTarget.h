#pragma once

#include <QString>

namespace qel::db {

// The database a station sends its record to, as the operator gave it: a libpq connection
// string ("host=db1 dbname=bench user=station") or a postgresql:// URL.
//
// Its password never comes from there: a command line is readable by every user of the
// machine (ps, /proc) and a settings file is copied around, so a password in either is
// refused. libpq takes it from PGPASSWORD, PGPASSFILE or ~/.pgpass, as for psql.
struct DatabaseTarget {
    QString connection;   // as given
    QString description;  // "bench on db1:5432 as station": for messages, no secret in it
    // Names the spool folder of this database, so that lines kept for one database are never
    // sent to another one given later: from host, port, database and user.
    QString spoolName;
    QString passFile;  // the address's passfile, if it names one
    // Why it cannot be used; empty when it can. Never quotes a password the address holds.
    QString error;

    bool usable() const { return error.isEmpty(); }
};

DatabaseTarget ReadDatabaseTarget(const QString& given);

// "record database bench on db1:5432 as station: WORDS": how every program prefixes what it
// tells of a database on stderr.
QString RecordDatabaseNews(const DatabaseTarget& target, const QString& words);

}  // namespace qel::db
