#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "DatabaseTarget.h"
#include "RecordRow.h"

struct pg_conn;
struct pg_result;

namespace qel::db {

// The version of the tables this program writes and reads. A database whose tables are of
// a later version was set up by a newer program: this one sends it nothing rather than
// lines that may no longer mean what they say there.
inline constexpr int kRecordSchemaVersion = 1;

// The SQL that makes the tables of this version, as the program runs it on a database that
// has none (and an administrator may run it ahead, see the README).
QString RecordSchemaSql();

// The database's side of the record: one connection, its tables, the lines stored.
class RecordStore {
  public:
    explicit RecordStore(DatabaseTarget target);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    enum class Outcome {
        Done,
        Away,     // not reached or not answering: worth another try later
        Refused,  // reached, and will not take the lines (a newer schema): no use trying again
    };
    struct Answer {
        Outcome outcome = Outcome::Done;
        QString words;  // why, for Away and Refused
    };

    // What the server says beside its answers that is meant for the user (a WARNING, such as
    // "terminating connection because of crash of another server process"), one line each,
    // "WARNING: ..."; libpq would print it bare on stderr. Called on the store's thread.
    void setNoticeHandler(std::function<void(const QString&)> noticed) {
        noticed_ = std::move(noticed);
    }

    // Connects when not connected, and checks (or makes) the tables.
    Answer open();
    bool isOpen() const;
    void close();

    // Stores the rows in one transaction; a row whose id the database holds is passed over.
    Answer store(const std::vector<RecordRow>& rows);

    // The record as a session record file holds it, header first, for what reads such files:
    // cards and saves in time order, over a span of time, of one station and one reader when
    // given. The reader column names the station too ("bench-7: Acme KVR480 00 01"), since
    // stations share reader names. Times are in this machine's time zone.
    struct Span {
        QString station;  // empty: every station
        QString reader;   // empty: every reader; else the reader's full name
        QDateTime from;   // invalid: from the first line
        QDateTime until;  // invalid: to the last line; else before this time
    };
    Answer readRecord(const Span& span, QByteArray& record);

  private:
    Answer checkTables();
    Answer fail(Outcome outcome, const QString& doing);
    static void receiveNotice(void* store, const pg_result* notice);

    DatabaseTarget target_;
    pg_conn* connection_ = nullptr;
    bool prepared_ = false;
    std::function<void(const QString&)> noticed_;
};

}  // namespace qel::db
