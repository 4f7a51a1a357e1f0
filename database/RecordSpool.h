#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <mutex>
#include <utility>
#include <vector>

namespace qel::db {

// The lines on their way to one database, kept on the station's disk until the database
// has them: a program may be killed, or the station switched off, while the database is
// away, and a line the operator saw recorded must still arrive.
//
// Each program keeps a file of its own in the folder, `HOST-PID-RANDOM.spool`, and holds a
// lock on it while it runs. A file whose lock nobody holds was left by a program that ended
// before it could send all of it: the next program that sends to the same database takes it
// over and sends its lines first, as they are older. Lines are appended whole and flushed to
// the disk, as the record file's are; a line cut off by a crash is passed over.
//
// A line may reach the database twice (sent, then the program killed before the spool
// forgot it): each carries an id, and the database keeps the first.
class RecordSpool {
  public:
    // The folder is made (readable by its user only: the lines name the station's cards)
    // when the first line comes.
    explicit RecordSpool(QString folder);
    // Its own file goes when nothing in it waits; else it stays for the next program.
    ~RecordSpool();
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    const QString& folder() const { return folder_; }

    // Empty on success, else why the line could not be kept.
    QString append(const QByteArray& line);

    // The lines that wait, oldest first, up to `most`: the files of ended programs, then
    // this program's own. Hand the batch back to sent() once the database has them.
    struct Batch {
        std::vector<QByteArray> lines;
        // Per taken-over file: its index and how far into it the lines reach.
        std::vector<std::pair<std::size_t, qint64>> orphansReached;
        qint64 ownReached = 0;  // how far into the own file the lines reach
        // What the operator is to hear of the files left by others, each once: a file that
        // cannot be taken over (another user's, unreadable), lines in one that do not read
        // (a hand-edited or damaged file) and are passed over.
        QStringList news;
    };
    Batch pending(std::size_t most);
    void sent(const Batch& batch);

    // Lines that wait in this program's own file and in the files it took over, those that
    // do not read left out.
    std::size_t waiting();

    // Lines that wait in the folder for the next program: in the files no running program
    // holds. Lines that do not read are not counted, as they are never sent.
    static std::size_t WaitingIn(const QString& folder);

    // A line the database refused for its content goes to a file of its own in the folder,
    // which no program takes over: it would be refused again. Empty on success, else why
    // it could not be kept there.
    QString setAside(const QByteArray& line);
    QString setAsidePath() const;

  private:
    struct Orphan {
        QString path;
        int fd = -1;
        qint64 sentBytes = 0;
        qint64 readTo = 0;  // lines before this point that do not read were told already
    };
    bool openOwn(QString& why);
    // A file taken over and sent in part keeps only the rest, for the next program.
    void dropSentHead(const Orphan& orphan) const;
    void takeOverOrphans(QStringList& news);

    QString folder_;
    QString ownPath_;
    int ownFd_ = -1;
    qint64 ownSent_ = 0;
    std::vector<Orphan> orphans_;
    QSet<QString> passedOver_;  // files told of that cannot be taken over
    std::mutex mutex_;
};

}  // namespace qel::db
