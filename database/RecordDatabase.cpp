#include "RecordDatabase.h"

#include <QDir>
#include <QSysInfo>

#include "RecordRow.h"
#include "RecordStore.h"

namespace qel::db {

namespace {

// How soon a database that was away is tried again.
constexpr std::chrono::seconds kRetry{2};
// Lines sent in one transaction.
constexpr std::size_t kBatch = 500;

}  // namespace

QString RecordDatabase::DefaultSpoolRoot() {
    QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    }
    return QDir(state).filePath(QStringLiteral("qel-bench/record-spool"));
}

RecordDatabase::RecordDatabase(const DatabaseTarget& target, const QString& spoolRoot,
                               QObject* parent)
    : QObject(parent),
      target_(target),
      station_(QSysInfo::machineHostName()),
      spool_(QDir(spoolRoot).filePath(target.spoolName)) {
    worker_ = std::thread([this] { work(); });
}

RecordDatabase::~RecordDatabase() {
    {
        const std::lock_guard hold(mutex_);
        finishing_ = true;
        done_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void RecordDatabase::addCard(const CardOutcome& card) {
    add(SpoolLine(CardRow(card, station_)));
}

void RecordDatabase::addSaved(const CardOutcome& card) {
    // A log that was empty went nowhere: there is no save to tell.
    if (card.resultFile.isEmpty()) return;
    add(SpoolLine(SaveRow(card, station_)));
}

void RecordDatabase::add(const QByteArray& line) {
    const QString trouble = spool_.append(line);
    if (!trouble.isEmpty()) {
        if (!spoolFailing_) emit lineNotKept(trouble);
        spoolFailing_ = true;
        return;
    }
    spoolFailing_ = false;
    {
        const std::lock_guard hold(mutex_);
        news_ = true;
    }
    wake_.notify_all();
}

void RecordDatabase::tell(const QString& words) {
    // Emitted from the owner's thread, once its event loop runs: the first try's news comes
    // before the owner has connected to the signal.
    QMetaObject::invokeMethod(
        this, [this, words] { emit notice(words); }, Qt::QueuedConnection);
}

std::size_t RecordDatabase::finish() {
    {
        const std::lock_guard hold(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    return spool_.waiting();
}

bool RecordDatabase::sendWaiting(RecordStore& store) {
    const bool wasAway = away_;
    qint64 sent = 0;
    for (;;) {
        const RecordSpool::Batch batch = spool_.pending(kBatch);
        for (const QString& words : batch.news) tell(words);
        std::vector<RecordRow> rows;
        for (const QByteArray& line : batch.lines) {
            // A line that does not read was cut off by a crash; it is passed over.
            if (auto row = ReadSpoolLine(line)) rows.push_back(std::move(*row));
        }
        const auto attempt = [&] { return rows.empty() ? store.open() : store.store(rows); };
        const bool wasOpen = store.isOpen();
        RecordStore::Answer answer = attempt();
        // A connection idle since the server restarted breaks at its first use: one new
        // connection tells whether the database is away or was only gone for a moment.
        if (answer.outcome == RecordStore::Outcome::Away && wasOpen) answer = attempt();
        if (answer.outcome == RecordStore::Outcome::Refused) {
            if (!refused_) emit refused(answer.words);
            refused_ = true;
            return false;
        }
        if (answer.outcome == RecordStore::Outcome::Away) {
            if (!away_) emit away(answer.words);
            away_ = true;
            return false;
        }
        spool_.sent(batch);
        sent += static_cast<qint64>(rows.size());
        away_ = false;
        if (batch.lines.size() < kBatch) break;
    }
    if (wasAway) emit back(sent);
    return true;
}

void RecordDatabase::work() {
    RecordStore store(target_);
    store.setNoticeHandler([this](const QString& words) { tell(words); });
    std::unique_lock hold(mutex_);
    for (;;) {
        if (done_) return;
        const bool last = finishing_;
        // At the end, a database known to be away is not waited for once more.
        if (!refused_ && !(last && away_)) {
            news_ = false;
            hold.unlock();
            (void)sendWaiting(store);
            hold.lock();
        }
        if (last) return;
        if (refused_) {
            wake_.wait(hold, [this] { return finishing_ || done_; });
        } else if (!news_ || away_) {
            // Away: tried again after a while, not at every new line.
            wake_.wait_for(hold, kRetry,
                           [this] { return finishing_ || done_ || (news_ && !away_); });
        }
    }
}

}  // namespace qel::db
