#include "RecordSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "RecordRow.h"
#include "results/WholeLineAppend.h"

namespace qel::db {

namespace {

constexpr const char* kSuffix = ".spool";
constexpr const char* kSetAsideName = "refused.jsonl";

QString ErrnoWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A lock of the open file itself, not of the process: the append of the record's own
// writer locks the same file with flock(2), which this lock neither blocks nor is blocked
// by, and a second descriptor of this process is refused it as another program is.
bool LockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The whole lines of the file from `from` on, each with its LF, and how far they reach;
// a line its writer did not finish is left out.
std::pair<std::vector<QByteArray>, qint64> WholeLines(int fd, qint64 from, std::size_t most) {
    std::vector<QByteArray> lines;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size <= from) return {lines, from};
    QByteArray text(static_cast<qsizetype>(status.st_size - from), '\0');
    qsizetype got = 0;
    while (got < text.size()) {
        const ssize_t part =
            ::pread(fd, text.data() + got, static_cast<std::size_t>(text.size() - got), from + got);
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) break;
        got += part;
    }
    text.truncate(got);
    qsizetype start = 0;
    while (lines.size() < most) {
        const qsizetype end = text.indexOf('\n', start);
        if (end < 0) break;
        lines.push_back(text.mid(start, end + 1 - start));
        start = end + 1;
    }
    return {lines, from + start};
}

// The lines from `from` on that a program would send: one that does not read never goes.
std::size_t SendableLines(int fd, qint64 from) {
    const auto lines = WholeLines(fd, from, std::numeric_limits<std::size_t>::max()).first;
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [](const QByteArray& line) { return ReadSpoolLine(line).has_value(); }));
}

qint64 SizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : 0;
}

// Makes the folder and the folders above it; empty, else why not, with the system's words
// ("Read-only file system").
QString MakeFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    for (qsizetype end = clean.indexOf(u'/', 1);; end = clean.indexOf(u'/', end + 1)) {
        const QString part = end < 0 ? clean : clean.left(end);
        if (::mkdir(QFile::encodeName(part).constData(), 0777) != 0 && errno != EEXIST) {
            return QStringLiteral("cannot make the folder %1 (%2)").arg(part, ErrnoWords(errno));
        }
        if (end < 0) break;
    }
    if (!QFileInfo(clean).isDir()) {
        return QStringLiteral("cannot make the folder %1 (%2)").arg(clean, ErrnoWords(ENOTDIR));
    }
    return {};
}

void SyncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

RecordSpool::RecordSpool(QString folder) : folder_(std::move(folder)) {}

RecordSpool::~RecordSpool() {
    const std::lock_guard hold(mutex_);
    for (const Orphan& orphan : orphans_) {
        if (orphan.sentBytes > 0) dropSentHead(orphan);
        ::close(orphan.fd);
    }
    if (ownFd_ < 0) return;
    if (SizeOf(ownFd_) <= ownSent_) ::unlink(QFile::encodeName(ownPath_).constData());
    ::close(ownFd_);
}

void RecordSpool::dropSentHead(const Orphan& orphan) const {
    const qint64 size = SizeOf(orphan.fd);
    if (size <= orphan.sentBytes) return;
    QByteArray rest(static_cast<qsizetype>(size - orphan.sentBytes), '\0');
    if (::pread(orphan.fd, rest.data(), static_cast<std::size_t>(rest.size()), orphan.sentBytes) !=
        rest.size()) {
        return;
    }
    // The rest in a file of its own, then under the old one's name: a crash in between leaves
    // the old file whole, whose lines the database keeps once.
    const QString hidden =
        QDir(folder_).filePath(u'.' + QFileInfo(orphan.path).fileName() + QStringLiteral(".new"));
    const int fd = ::open(QFile::encodeName(hidden).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written =
        ::write(fd, rest.constData(), static_cast<std::size_t>(rest.size())) == rest.size() &&
        ::fdatasync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(QFile::encodeName(hidden).constData(),
                             QFile::encodeName(orphan.path).constData()) != 0) {
        ::unlink(QFile::encodeName(hidden).constData());
        return;
    }
    SyncFolder(folder_);
}

bool RecordSpool::openOwn(QString& why) {
    why = MakeFolder(folder_);
    if (!why.isEmpty()) return false;
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(QSysInfo::machineHostName())
                             .arg(::getpid())
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // Locked under a name no other program takes over, and only then given its own.
    const QString hidden = QDir(folder_).filePath(u'.' + name + QStringLiteral(".new"));
    const QString path = QDir(folder_).filePath(name + QString::fromLatin1(kSuffix));
    const int fd = ::open(QFile::encodeName(hidden).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = QStringLiteral("%1 (%2)").arg(hidden, ErrnoWords(errno));
        return false;
    }
    if (!LockWhole(fd) ||
        ::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(path).constData()) != 0) {
        why = QStringLiteral("%1 (%2)").arg(path, ErrnoWords(errno));
        ::unlink(QFile::encodeName(hidden).constData());
        ::close(fd);
        return false;
    }
    SyncFolder(folder_);
    ownFd_ = fd;
    ownPath_ = path;
    return true;
}

QString RecordSpool::append(const QByteArray& line) {
    const std::lock_guard hold(mutex_);
    QString why;
    if (ownFd_ < 0 && !openOwn(why)) return why;
    why = AppendWholeLine(ownPath_, QByteArray(), line);
    return why.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(ownPath_, why);
}

void RecordSpool::takeOverOrphans(QStringList& news) {
    const QStringList names =
        QDir(folder_).entryList({u'*' + QString::fromLatin1(kSuffix)}, QDir::Files | QDir::Hidden,
                                QDir::Time | QDir::Reversed);
    for (const QString& name : names) {
        const QString path = QDir(folder_).filePath(name);
        if (path == ownPath_) continue;
        if (std::any_of(orphans_.begin(), orphans_.end(),
                        [&path](const Orphan& orphan) { return orphan.path == path; })) {
            continue;
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Another user's, or damaged: its lines are not sent from here, and the operator
            // hears of it once, not at every try.
            if (errno != ENOENT && !passedOver_.contains(path)) {
                passedOver_.insert(path);
                news << QStringLiteral(
                            "cannot take over the spool file %1 (%2); its lines are "
                            "not sent")
                            .arg(path, ErrnoWords(errno));
            }
            continue;
        }
        struct stat held {};
        struct stat named {};
        // Locked by a running program, or taken over and removed by another meanwhile.
        if (!LockWhole(fd) || ::fstat(fd, &held) != 0 ||
            ::stat(QFile::encodeName(path).constData(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev || !S_ISREG(held.st_mode)) {
            ::close(fd);
            continue;
        }
        orphans_.push_back({path, fd, 0});
    }
}

RecordSpool::Batch RecordSpool::pending(std::size_t most) {
    const std::lock_guard hold(mutex_);
    Batch batch;
    if (QFileInfo::exists(folder_)) takeOverOrphans(batch.news);
    for (std::size_t i = 0; i < orphans_.size() && batch.lines.size() < most; ++i) {
        Orphan& orphan = orphans_[i];
        auto [lines, reached] = WholeLines(orphan.fd, orphan.sentBytes, most - batch.lines.size());
        // Told as they are first read, not again at each try while the database is away.
        qsizetype unreadable = 0;
        qint64 at = orphan.sentBytes;
        for (const QByteArray& line : lines) {
            if (at >= orphan.readTo && !ReadSpoolLine(line)) ++unreadable;
            at += line.size();
        }
        orphan.readTo = std::max(orphan.readTo, reached);
        if (unreadable == 1) {
            batch.news << QStringLiteral(
                              "1 line of the spool file %1 does not read and is passed "
                              "over")
                              .arg(orphan.path);
        } else if (unreadable > 1) {
            batch.news << QStringLiteral(
                              "%1 lines of the spool file %2 do not read and are "
                              "passed over")
                              .arg(unreadable)
                              .arg(orphan.path);
        }
        batch.lines.insert(batch.lines.end(), lines.begin(), lines.end());
        batch.orphansReached.emplace_back(i, reached);
    }
    if (ownFd_ >= 0 && batch.lines.size() < most) {
        auto [lines, reached] = WholeLines(ownFd_, ownSent_, most - batch.lines.size());
        batch.lines.insert(batch.lines.end(), lines.begin(), lines.end());
        batch.ownReached = reached;
    } else {
        batch.ownReached = ownSent_;
    }
    return batch;
}

void RecordSpool::sent(const Batch& batch) {
    const std::lock_guard hold(mutex_);
    std::vector<std::size_t> done;
    for (const auto& [index, reached] : batch.orphansReached) {
        Orphan& orphan = orphans_[index];
        orphan.sentBytes = reached;
        // What is left after the last whole line is a line never finished: nothing to send.
        if (WholeLines(orphan.fd, reached, 1).first.empty()) done.push_back(index);
    }
    for (auto index = done.rbegin(); index != done.rend(); ++index) {
        ::unlink(QFile::encodeName(orphans_[*index].path).constData());
        ::close(orphans_[*index].fd);
        orphans_.erase(orphans_.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    if (!done.empty()) SyncFolder(folder_);
    if (ownFd_ < 0) return;
    ownSent_ = batch.ownReached;
    // Caught up: the file starts again from nothing, so it never grows with a long run.
    if (ownSent_ > 0 && SizeOf(ownFd_) == ownSent_ && ::ftruncate(ownFd_, 0) == 0) {
        (void)::fdatasync(ownFd_);
        ownSent_ = 0;
    }
}

std::size_t RecordSpool::waiting() {
    const std::lock_guard hold(mutex_);
    std::size_t count = 0;
    for (const Orphan& orphan : orphans_) count += SendableLines(orphan.fd, orphan.sentBytes);
    if (ownFd_ >= 0) count += SendableLines(ownFd_, ownSent_);
    return count;
}

std::size_t RecordSpool::WaitingIn(const QString& folder) {
    std::size_t count = 0;
    const QStringList names =
        QDir(folder).entryList({u'*' + QString::fromLatin1(kSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const int fd = ::open(QFile::encodeName(QDir(folder).filePath(name)).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        // A file a running program holds is that program's to send.
        if (::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK)
            count += SendableLines(fd, 0);
        ::close(fd);
    }
    return count;
}

QString RecordSpool::setAside(const QByteArray& line) {
    const QString path = setAsidePath();
    const QString why = AppendWholeLine(path, QByteArray(), line);
    return why.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(path, why);
}

QString RecordSpool::setAsidePath() const {
    return QDir(folder_).filePath(QString::fromLatin1(kSetAsideName));
}

}  // namespace qel::db
