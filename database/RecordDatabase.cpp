#include "RecordDatabase.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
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
// The end's last try for the lines that wait: a stop is honoured soon whatever the
// database does.
constexpr std::chrono::milliseconds kLastTry{1000};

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
      spool_(QDir(spoolRoot).filePath(target.spoolName)),
      stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    worker_ = std::thread([this] {
        work();
        {
            const std::lock_guard hold(mutex_);
            workerEnded_ = true;
        }
        wake_.notify_all();
    });
}

RecordDatabase::~RecordDatabase() {
    {
        const std::lock_guard hold(mutex_);
        finishing_ = true;
        done_ = true;
    }
    wake_.notify_all();
    giveUp();
    if (worker_.joinable()) worker_.join();
    if (stopFd_ >= 0) ::close(stopFd_);
}

void RecordDatabase::giveUp() {
    givenUp_ = true;
    const std::uint64_t one = 1;
    if (stopFd_ >= 0) (void)!::write(stopFd_, &one, sizeof one);
}

template <typename Emit>
void RecordDatabase::tell(Emit emitNews) {
    QMetaObject::invokeMethod(this, std::move(emitNews), Qt::QueuedConnection);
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

std::size_t RecordDatabase::finish() {
    {
        std::unique_lock hold(mutex_);
        finishing_ = true;
        wake_.notify_all();
        if (!wake_.wait_for(hold, kLastTry, [this] { return workerEnded_; })) giveUp();
    }
    if (worker_.joinable()) worker_.join();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return spool_.waiting();
}

bool RecordDatabase::sendWaiting(RecordStore& store) {
    const bool wasAway = away_;
    qint64 sent = 0;
    for (;;) {
        const RecordSpool::Batch batch = spool_.pending(kBatch);
        for (const QString& words : batch.news) tell([this, words] { emit notice(words); });
        std::vector<RecordRow> rows;
        std::vector<QByteArray> lines;
        for (const QByteArray& line : batch.lines) {
            // A line that does not read was cut off by a crash; it is passed over.
            if (auto row = ReadSpoolLine(line)) {
                rows.push_back(std::move(*row));
                lines.push_back(line);
            }
        }
        const auto attempt = [&] {
            const bool wasOpen = store.isOpen();
            RecordStore::Answer answer = rows.empty() ? store.open() : store.store(rows);
            // A connection idle since the server restarted breaks at its first use: one new
            // connection tells whether the database is away or was only gone for a moment.
            if (answer.outcome == RecordStore::Outcome::Away && wasOpen && !givenUp_)
                answer = rows.empty() ? store.open() : store.store(rows);
            return answer;
        };
        RecordStore::Answer answer = attempt();
        // One line the database will not take must not hold up the station's others.
        while (answer.outcome == RecordStore::Outcome::LineRefused) {
            const auto at = static_cast<std::ptrdiff_t>(answer.line);
            if (!setAside(lines[answer.line], answer.words)) return false;
            rows.erase(rows.begin() + at);
            lines.erase(lines.begin() + at);
            answer = attempt();
        }
        if (answer.outcome == RecordStore::Outcome::Refused) {
            if (!refused_) tell([this, words = answer.words] { emit refused(words); });
            refused_ = true;
            return false;
        }
        if (answer.outcome == RecordStore::Outcome::Away) {
            // Cut short by the program's end: nothing is known of the database.
            if (givenUp_) return false;
            if (!away_) tell([this, words = answer.words] { emit away(words); });
            away_ = true;
            return false;
        }
        spool_.sent(batch);
        sent += static_cast<qint64>(rows.size());
        away_ = false;
        if (batch.lines.size() < kBatch) break;
    }
    if (wasAway) tell([this, sent] { emit back(sent); });
    return true;
}

bool RecordDatabase::setAside(const QByteArray& line, const QString& words) {
    const QString trouble = spool_.setAside(RefusedSpoolLine(line, words));
    if (!trouble.isEmpty()) {
        if (!setAsideFailing_) tell([this, trouble] { emit lineNotKept(trouble); });
        setAsideFailing_ = true;
        return false;
    }
    setAsideFailing_ = false;
    if (!lineRefusedTold_) {
        tell([this, file = spool_.setAsidePath(), words] { emit lineRefused(file, words); });
    }
    lineRefusedTold_ = true;
    return true;
}

void RecordDatabase::work() {
    RecordStore store(target_, stopFd_);
    store.setNoticeHandler(
        [this](const QString& words) { tell([this, words] { emit notice(words); }); });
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
