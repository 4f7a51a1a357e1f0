#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "DatabaseTarget.h"
#include "RecordSpool.h"
#include "results/CardOutcome.h"

namespace qel::db {

class RecordStore;

// The session record's database sink of one program: each card's line and each save go to
// the spool at once, on the caller's thread, and from there to the database on a thread of
// their own, so that a database far away or gone never holds up a test.
//
// What it has to tell comes as signals, in the thread of the object's owner, each once per
// change: away (the lines wait in the spool), back (they went), refused (the database will
// take nothing from this program; the lines stay in the spool for a program that it will
// take them from), a line the database refused for its content (set aside in a file of its
// own, told once), and a line the spool could not keep. A notice is news that changes
// nothing of the sending, told as it comes: a warning of the server, a file in the spool left
// by another program that cannot be taken over or holds lines that do not read. The news are
// handed to the owner's event loop, so what the sending thread finds before the owner has
// connected to them is told once it has; finish() tells what is left.
class RecordDatabase : public QObject {
    Q_OBJECT

  public:
    // The spool of each database lies in its own folder under `spoolRoot`.
    RecordDatabase(const DatabaseTarget& target, const QString& spoolRoot,
                   QObject* parent = nullptr);
    // Gives the database no more time: what has not gone waits in the spool.
    ~RecordDatabase() override;
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    // $XDG_STATE_HOME/qel-bench/record-spool, else ~/.local/state/qel-bench/record-spool.
    static QString DefaultSpoolRoot();

    const DatabaseTarget& target() const { return target_; }
    QString spoolFolder() const { return spool_.folder(); }

    // For the engine's cardRecording and saveRecording: a line is in the spool before it is
    // in the session record file.
    void addCard(const CardOutcome& card);
    void addSaved(const CardOutcome& card);

    // Ends the sending: lets it try once more for the lines that wait when the database is
    // not known to be away, for a second at most whatever the database does, tells the
    // news not yet told, and returns how many lines still wait.
    std::size_t finish();

  signals:
    void away(const QString& words);
    void back(qint64 linesSent);
    void refused(const QString& words);
    void lineRefused(const QString& setAsideFile, const QString& words);
    void lineNotKept(const QString& words);
    void notice(const QString& words);

  private:
    void add(const QByteArray& line);
    void work();
    // One pass: every line that waits, in batches. False when the database did not take them.
    bool sendWaiting(RecordStore& store);
    // A line the database refused goes out of the way of the others. False when it could not.
    bool setAside(const QByteArray& line, const QString& words);
    // From the sending thread: `emitNews` runs in the owner's.
    template <typename Emit>
    void tell(Emit emitNews);
    // Every wait on the database ends now.
    void giveUp();

    DatabaseTarget target_;
    QString station_;
    RecordSpool spool_;
    bool spoolFailing_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool news_ = true;  // a line came (or the start): send without waiting for the next try
    bool finishing_ = false;
    bool done_ = false;
    bool workerEnded_ = false;
    // Written by the worker only; read under the mutex.
    bool away_ = false;
    bool refused_ = false;
    bool lineRefusedTold_ = false;
    bool setAsideFailing_ = false;
    // Readable once the database gets no more time.
    int stopFd_ = -1;
    std::atomic<bool> givenUp_ = false;
    std::thread worker_;
};

}  // namespace qel::db
