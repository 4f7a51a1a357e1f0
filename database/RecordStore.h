#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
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
// has none (and an administrator may run it ahead, see docs/record-database.md).
QString RecordSchemaSql();

// The database's side of the record: one connection, its tables, the lines stored.
//
// No wait on the database is longer than a connection's or a statement's time limit, and
// none outlasts the moment `stopFd` (when given) becomes readable: a server that hangs (its
// host stopped, a network that drops packets) still takes a TCP connection and acknowledges
// every byte, so nothing below the program would ever give up.
class RecordStore {
  public:
    explicit RecordStore(DatabaseTarget target, int stopFd = -1);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    enum class Outcome {
        Done,
        Away,  // not reached, the login refused, or no answer in time: worth another try later
        // Reached, and will take no line from this login (a newer schema, tables it may not
        // make or write): no use trying again
        Refused,
        LineRefused,  // one line's content refused (a bad time, a constraint): the others go
    };
    struct Answer {
        Outcome outcome = Outcome::Done;
        QString words;         // why, for all but Done
        std::size_t line = 0;  // for LineRefused: the row's index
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
    // A row refused for its content stores none of them, and is named.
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
    struct ResultFree {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultFree>;

    struct Deadline {
        std::chrono::steady_clock::time_point at;
        std::chrono::seconds limit;
        static Deadline After(std::chrono::seconds limit) {
            return {std::chrono::steady_clock::now() + limit, limit};
        }
    };

    Answer connect();
    Answer checkTables();
    Answer fail(Outcome outcome, const QString& doing);
    static void receiveNotice(void* store, const pg_result* notice);
    // The longest wait for the answer to one statement: a batch's insert is a few
    // milliseconds on a server that works.
    static constexpr std::chrono::seconds kStatementLimit{10};
    // What `send` handed to the server (a PQsend* call), answered within `limit`: the first
    // result that failed, else the last; none when the answer did not come (the connection
    // is then closed and `silence_` says why) or `send` failed.
    template <typename Send>
    Result exec(Send send, std::chrono::seconds limit = kStatementLimit);
    // Waits until the connection's socket is ready for `events`: false at the deadline or
    // at the stop, with `silence_` saying which.
    bool waitSocket(short events, Deadline deadline);
    void rollback();

    DatabaseTarget target_;
    int stopFd_ = -1;
    pg_conn* connection_ = nullptr;
    bool prepared_ = false;
    QString silence_;
    std::function<void(const QString&)> noticed_;
};

}  // namespace qel::db
