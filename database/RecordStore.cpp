#include "RecordStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "PasswordFile.h"
#include "results/RecordColumn.h"
#include "results/SessionRecord.h"

namespace qel::db {

namespace {

// Every station that starts on an empty database makes the tables; they take turns.
constexpr const char* kTablesLock = "SELECT pg_advisory_xact_lock(7342001)";

// The lines' tables, their statements and the record read back all follow the session
// record's columns (SessionRecordColumns): a card's line has every column, a save's only the
// columns a save keeps.
bool SaveHolds(const RecordColumn& column) {
    return column.onSave == OnSave::Kept;
}

QString ColumnNames(bool save) {
    QStringList names{QStringLiteral("id"), QStringLiteral("station")};
    for (const RecordColumn& column : SessionRecordColumns()) {
        if (!save || SaveHolds(column)) names << QLatin1String(column.dbColumn);
    }
    return names.join(QStringLiteral(", "));
}

QByteArray InsertSql(const char* table, bool save) {
    const qsizetype count = ColumnNames(save).count(u',') + 1;
    QStringList values;
    for (qsizetype i = 1; i <= count; ++i) values << QStringLiteral("$%1").arg(i);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (id) DO NOTHING")
        .arg(QLatin1String(table), ColumnNames(save), values.join(QStringLiteral(", ")))
        .toUtf8();
}

// A column as a record file's field: text, '' for none. The time as the server's session
// zone shows it, the reader with its station before it.
QString ReadBack(const RecordColumn& column, const QString& alias) {
    const QString name = alias + u'.' + QLatin1String(column.dbColumn);
    const QByteArray type(column.dbType);
    if (type.startsWith("timestamptz")) return QStringLiteral("to_json(%1) #>> '{}'").arg(name);
    if (column.dbColumn == std::string_view("reader"))
        return QStringLiteral("%1.station || ': ' || %2").arg(alias, name);
    return QStringLiteral("coalesce(%1%2, '')")
        .arg(name, type.startsWith("text") ? QString() : QStringLiteral("::text"));
}

// Both kinds of line as a record file's columns, oldest first, a card before its saves.
QByteArray ReadRecordSql() {
    QStringList cards;
    QStringList saves;
    for (const RecordColumn& column : SessionRecordColumns()) {
        cards << ReadBack(column, QStringLiteral("c"));
        switch (column.onSave) {
            case OnSave::Kept:
                saves << ReadBack(column, QStringLiteral("v"));
                break;
            case OnSave::Marked:
                saves << QStringLiteral("'%1'").arg(QLatin1String(kSavedVerdict));
                break;
            case OnSave::Blank:
                saves << QStringLiteral("''");
                break;
        }
    }
    return QStringLiteral(R"(
WITH span AS (SELECT $1::text AS station, $2::text AS reader,
                     $3::timestamptz AS first, $4::timestamptz AS last)
SELECT %1, c.finished_at AS t, 0 AS k
  FROM qel_card_lines c, span s
 WHERE (s.station = '' OR c.station = s.station) AND (s.reader = '' OR c.reader = s.reader)
   AND (s.first IS NULL OR c.finished_at >= s.first) AND (s.last IS NULL OR c.finished_at < s.last)
UNION ALL
SELECT %2, v.finished_at, 1
  FROM qel_saves v, span s
 WHERE (s.station = '' OR v.station = s.station) AND (s.reader = '' OR v.reader = s.reader)
   AND (s.first IS NULL OR v.finished_at >= s.first) AND (s.last IS NULL OR v.finished_at < s.last)
 ORDER BY t, k)")
        .arg(cards.join(QStringLiteral(", ")), saves.join(QStringLiteral(", ")))
        .toUtf8();
}

// The longest wait for a connection, and for a report's reading: months of a whole line's
// record may take the server a while.
constexpr std::chrono::seconds kConnectLimit{5};
constexpr std::chrono::seconds kReadLimit{300};

// The address's own connect_timeout, where it gives a positive one, else ours: the wait is
// done here, where libpq cannot see it.
std::chrono::seconds ConnectLimit(PGconn* connection) {
    std::chrono::seconds limit = kConnectLimit;
    PQconninfoOption* options = PQconninfo(connection);
    for (PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (std::strcmp(option->keyword, "connect_timeout") != 0 || !option->val) continue;
        bool number = false;
        const int given = QByteArray(option->val).trimmed().toInt(&number);
        // libpq itself takes nothing under 2 s.
        if (number && given > 0) limit = std::chrono::seconds(std::max(given, 2));
    }
    PQconninfoFree(options);
    return limit;
}

QString FirstLine(const char* message) {
    const QString text = QString::fromUtf8(message).trimmed();
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.left(end).trimmed();
}

bool Succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

QByteArray SqlState(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? QByteArray(state) : QByteArray();
}

// What an error of the server's means for the lines. Class 42 (no such table, no privilege)
// and 0A (not supported) do not pass by themselves: an administrator has to act. Anything
// else (the server shutting down, out of resources, a deadlock) may be gone at the next try.
RecordStore::Outcome OutcomeOf(const QByteArray& state) {
    return state.startsWith("42") || state.startsWith("0A") ? RecordStore::Outcome::Refused
                                                            : RecordStore::Outcome::Away;
}

// A line's own content refused: a value the column cannot take (class 22), a constraint
// (23), or a trigger of the database's that raised an error (P0).
bool LineRefusal(const QByteArray& state) {
    return state.startsWith("22") || state.startsWith("23") || state.startsWith("P0");
}

// Parameters as libpq takes them: an empty field is NULL.
class Parameters {
  public:
    void add(const QString& text) {
        // A text of the database holds no NUL, and libpq would end the value at the first
        // one (a reader's name from a faulty driver): it is kept whole, the NUL shown as
        // the replacement character.
        QByteArray utf8 = text.toUtf8();
        utf8.replace('\0', "\xEF\xBF\xBD");
        texts_.push_back(utf8);
        empty_.push_back(text.isEmpty());
    }
    std::vector<const char*> values() const {
        std::vector<const char*> values;
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            values.push_back(empty_[i] ? nullptr : texts_[i].constData());
        }
        return values;
    }
    int count() const { return static_cast<int>(texts_.size()); }

  private:
    std::vector<QByteArray> texts_;
    std::vector<bool> empty_;
};

Parameters RowParameters(const RecordRow& row) {
    Parameters parameters;
    parameters.add(row.id);
    parameters.add(row.station);
    if (row.kind == RecordRow::Kind::Card) {
        for (const QString& field : row.fields) parameters.add(field);
    } else {
        const auto columns = SessionRecordColumns();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (SaveHolds(columns[i])) parameters.add(row.fields[static_cast<qsizetype>(i)]);
        }
    }
    return parameters;
}

}  // namespace

QString RecordSchemaSql() {
    QString cards;
    QString saves;
    for (const RecordColumn& column : SessionRecordColumns()) {
        cards += QStringLiteral("    %1 %2,\n")
                     .arg(QLatin1String(column.dbColumn), QLatin1String(column.dbType));
        if (SaveHolds(column)) {
            saves += QStringLiteral("    %1 %2,\n")
                         .arg(QLatin1String(column.dbColumn), QLatin1String(column.dbSaveType));
        }
    }
    return QStringLiteral(
               R"(CREATE TABLE IF NOT EXISTS qel_record_schema (version integer NOT NULL);
CREATE TABLE IF NOT EXISTS qel_card_lines (
    id text PRIMARY KEY,
    station text NOT NULL,
%1    received_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX IF NOT EXISTS qel_card_lines_time ON qel_card_lines (finished_at);
CREATE TABLE IF NOT EXISTS qel_saves (
    id text PRIMARY KEY,
    station text NOT NULL,
%2    received_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX IF NOT EXISTS qel_saves_time ON qel_saves (finished_at);
INSERT INTO qel_record_schema (version)
    SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM qel_record_schema);
)")
        .arg(cards, saves);
}

void RecordStore::ResultFree::operator()(pg_result* result) const {
    PQclear(result);
}

RecordStore::RecordStore(DatabaseTarget target, int stopFd)
    : target_(std::move(target)), stopFd_(stopFd) {}

RecordStore::~RecordStore() {
    close();
}

bool RecordStore::isOpen() const {
    return connection_ && PQstatus(connection_) == CONNECTION_OK;
}

void RecordStore::close() {
    if (connection_) PQfinish(connection_);
    connection_ = nullptr;
    prepared_ = false;
}

RecordStore::Answer RecordStore::fail(Outcome outcome, const QString& doing) {
    QString words = connection_ ? FirstLine(PQerrorMessage(connection_)) : QString();
    if (!silence_.isEmpty()) words = silence_;
    if (words.isEmpty()) words = doing;
    // A connection that broke is made anew at the next try.
    if (connection_ && PQstatus(connection_) != CONNECTION_OK) close();
    return {outcome, words};
}

void RecordStore::receiveNotice(void* store, const PGresult* notice) {
    const auto* self = static_cast<const RecordStore*>(store);
    // A NOTICE is the server's small talk ("relation already exists, skipping" as the tables
    // are made); a WARNING is meant for the user.
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!self->noticed_ || !severity || std::strcmp(severity, "NOTICE") == 0 ||
        std::strcmp(severity, "INFO") == 0 || std::strcmp(severity, "LOG") == 0 ||
        std::strcmp(severity, "DEBUG") == 0) {
        return;
    }
    const char* shown = PQresultErrorField(notice, PG_DIAG_SEVERITY);
    const char* text = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    self->noticed_(QStringLiteral("%1: %2").arg(QString::fromUtf8(shown ? shown : severity),
                                                FirstLine(text ? text : "")));
}

bool RecordStore::waitSocket(short events, Deadline deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline.at - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            silence_ = QStringLiteral("no answer within %1 s").arg(deadline.limit.count());
            return false;
        }
        std::array<pollfd, 2> fds{pollfd{PQsocket(connection_), events, 0},
                                  pollfd{stopFd_, POLLIN, 0}};
        const int ready = ::poll(fds.data(), stopFd_ < 0 ? 1 : 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            silence_ = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (stopFd_ >= 0 && fds[1].revents != 0) {
            silence_ = QStringLiteral("the program ended before the database answered");
            return false;
        }
        if (fds[0].revents != 0) return true;
    }
}

template <typename Send>
RecordStore::Result RecordStore::exec(Send send, std::chrono::seconds limit) {
    silence_.clear();
    if (!isOpen() || send() == 0) return nullptr;
    const Deadline deadline = Deadline::After(limit);
    const auto abandon = [this] {
        // Whatever the server does with it, the statement's transaction ends with the
        // connection; the lines stay in the spool.
        close();
        return nullptr;
    };
    for (;;) {
        const int flushed = PQflush(connection_);
        if (flushed == 0) break;
        if (flushed < 0) return nullptr;
        if (!waitSocket(POLLIN | POLLOUT, deadline)) return abandon();
        if (PQconsumeInput(connection_) == 0) return nullptr;
    }
    Result kept;
    for (;;) {
        while (PQisBusy(connection_) != 0) {
            if (!waitSocket(POLLIN, deadline)) return abandon();
            if (PQconsumeInput(connection_) == 0) return nullptr;
        }
        Result next(PQgetResult(connection_));
        if (!next) break;
        if (!kept || Succeeded(kept.get())) kept = std::move(next);
    }
    return kept;
}

void RecordStore::rollback() {
    (void)exec([this] { return PQsendQuery(connection_, "ROLLBACK"); });
}

RecordStore::Answer RecordStore::open() {
    if (isOpen()) return {};
    return connect();
}

RecordStore::Answer RecordStore::connect() {
    close();
    silence_.clear();
    // Given before the address so that the address's own settings win.
    const QByteArray address = target_.connection.toUtf8();
    // The time to connect is kept below (ConnectLimit), as libpq keeps connect_timeout only
    // when it waits itself.
    std::vector<const char*> keywords{"tcp_user_timeout", "keepalives_idle",
                                      "fallback_application_name", "dbname"};
    std::vector<const char*> values{"10000", "10", "qel-bench", address.constData()};
    // After the address, to win over its own: the program has said once what is wrong with
    // the password file, and libpq would say it again at every connection.
    if (!PasswordFileTrouble(target_).isEmpty()) {
        keywords.push_back("passfile");
        values.push_back(kNoPasswordFile);
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    connection_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!connection_) return {Outcome::Away, QStringLiteral("out of memory")};
    PQsetNoticeReceiver(connection_, &RecordStore::receiveNotice, this);
    // A dead host or a cut cable is found within seconds, not at TCP's own timeout a quarter
    // of an hour later; a server that takes the connection and then says nothing, alike.
    const Deadline deadline = Deadline::After(ConnectLimit(connection_));
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(connection_) != CONNECTION_BAD && polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED) break;
        if (!waitSocket(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
            const QString why = silence_;
            close();
            return {Outcome::Away, why};
        }
        polling = PQconnectPoll(connection_);
    }
    if (PQstatus(connection_) != CONNECTION_OK)
        return fail(Outcome::Away, QStringLiteral("no connection"));
    // Sending, too, waits only as long as it may.
    if (PQsetnonblocking(connection_, 1) != 0)
        return fail(Outcome::Away, QStringLiteral("no connection"));
    const Answer checked = checkTables();
    // Tables not known to be right are looked at again with the next connection.
    if (checked.outcome != Outcome::Done) close();
    return checked;
}

RecordStore::Answer RecordStore::checkTables() {
    const auto version = [this](int& found) {
        const Result result = exec([this] {
            return PQsendQuery(connection_, "SELECT max(version) FROM qel_record_schema");
        });
        if (!Succeeded(result.get())) return result ? SqlState(result.get()) : QByteArray();
        found = PQgetisnull(result.get(), 0, 0)
                    ? 0
                    : QByteArray(PQgetvalue(result.get(), 0, 0)).toInt();
        return QByteArray("00000");
    };
    int found = 0;
    QByteArray state = version(found);
    // 42P01: no such table, the database is new to the record.
    if (state == "42P01" || (state == "00000" && found == 0)) {
        const QByteArray sql =
            QByteArray("BEGIN; ") + kTablesLock + "; " + RecordSchemaSql().toUtf8() + " COMMIT;";
        const Result made =
            exec([this, &sql] { return PQsendQuery(connection_, sql.constData()); });
        if (!Succeeded(made.get())) {
            const Answer answer = fail(made ? OutcomeOf(SqlState(made.get())) : Outcome::Away,
                                       QStringLiteral("the tables could not be made"));
            return {answer.outcome,
                    QStringLiteral("the record's tables are missing and could not be made (%1)")
                        .arg(answer.words)};
        }
        state = version(found);
    }
    if (state != "00000")
        return fail(state.isEmpty() ? Outcome::Away : OutcomeOf(state),
                    QStringLiteral("the record's version could not be read"));
    if (found > kRecordSchemaVersion) {
        return {Outcome::Refused,
                QStringLiteral("its record tables are of version %1, newer than this program's %2")
                    .arg(found)
                    .arg(kRecordSchemaVersion)};
    }
    return {};
}

RecordStore::Answer RecordStore::store(const std::vector<RecordRow>& rows) {
    const Answer opened = open();
    if (opened.outcome != Outcome::Done) return opened;
    if (!prepared_) {
        const Result card = exec([this] {
            static const QByteArray sql = InsertSql("qel_card_lines", false);
            return PQsendPrepare(connection_, "qel_card", sql.constData(), 0, nullptr);
        });
        const Result save = exec([this] {
            static const QByteArray sql = InsertSql("qel_saves", true);
            return PQsendPrepare(connection_, "qel_save", sql.constData(), 0, nullptr);
        });
        if (!Succeeded(card.get()) || !Succeeded(save.get())) {
            const Result& failed = Succeeded(card.get()) ? save : card;
            return fail(failed ? OutcomeOf(SqlState(failed.get())) : Outcome::Away,
                        QStringLiteral("no statement"));
        }
        prepared_ = true;
    }
    const Result begin = exec([this] { return PQsendQuery(connection_, "BEGIN"); });
    if (!Succeeded(begin.get())) return fail(Outcome::Away, QStringLiteral("no transaction"));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RecordRow& row = rows[i];
        const Parameters parameters = RowParameters(row);
        const std::vector<const char*> values = parameters.values();
        const Result inserted = exec([&] {
            return PQsendQueryPrepared(connection_,
                                       row.kind == RecordRow::Kind::Card ? "qel_card" : "qel_save",
                                       parameters.count(), values.data(), nullptr, nullptr, 0);
        });
        if (!Succeeded(inserted.get())) {
            const QByteArray state = SqlState(inserted.get());
            Answer answer = fail(inserted ? OutcomeOf(state) : Outcome::Away,
                                 QStringLiteral("a line was not taken"));
            rollback();
            if (LineRefusal(state)) {
                answer.outcome = Outcome::LineRefused;
                answer.line = i;
            }
            return answer;
        }
    }
    const Result commit = exec([this] { return PQsendQuery(connection_, "COMMIT"); });
    if (!Succeeded(commit.get()))
        return fail(Outcome::Away, QStringLiteral("the lines were not committed"));
    return {};
}

RecordStore::Answer RecordStore::readRecord(const Span& span, QByteArray& record) {
    const Answer opened = open();
    if (opened.outcome != Outcome::Done) return opened;
    // The report reads times as this machine shows them; a zone the server does not know
    // leaves its own.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const char* zoneValue = zone.constData();
    const Result zoned = exec([this, &zoneValue] {
        return PQsendQueryParams(connection_, "SELECT set_config('TimeZone', $1, false)", 1,
                                 nullptr, &zoneValue, nullptr, nullptr, 0);
    });
    Parameters parameters;
    parameters.add(span.station);
    parameters.add(span.reader);
    parameters.add(span.from.isValid() ? span.from.toString(Qt::ISODateWithMs) : QString());
    parameters.add(span.until.isValid() ? span.until.toString(Qt::ISODateWithMs) : QString());
    std::vector<const char*> values = parameters.values();
    // An empty station or reader means any; only the times are NULL when not given.
    const QByteArray none;
    values[0] = values[0] ? values[0] : none.constData();
    values[1] = values[1] ? values[1] : none.constData();
    const Result result = exec(
        [&] {
            static const QByteArray sql = ReadRecordSql();
            return PQsendQueryParams(connection_, sql.constData(), parameters.count(), nullptr,
                                     values.data(), nullptr, nullptr, 0);
        },
        kReadLimit);
    if (!Succeeded(result.get()))
        return fail(Outcome::Away, QStringLiteral("the record could not be read"));
    record = SessionRecordHeader(RecordColumns::Current);
    const int rows = PQntuples(result.get());
    for (int row = 0; row < rows; ++row) {
        QStringList fields;
        const int columns = static_cast<int>(SessionRecordColumns().size());
        for (int column = 0; column < columns; ++column) {
            fields << CsvField(QString::fromUtf8(PQgetvalue(result.get(), row, column)));
        }
        record += fields.join(u',').toUtf8() + "\r\n";
    }
    return {};
}

}  // namespace qel::db
