#include "results/ResultFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>

#include "control/OperatorError.h"

namespace qel {

namespace {

// The content written before its name is claimed, in a hidden file of its own beside that
// name: removed again on every way out unless it took the name.
class TemporaryResult {
  public:
    explicit TemporaryResult(const QString& name) {
        const QString folder = QFileInfo(name).path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = QStringLiteral("%1/.TestResult.%2.tmp")
                        .arg(folder)
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            fd_ = ::open(QFile::encodeName(path_).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
    }
    ~TemporaryResult() {
        if (fd_ >= 0) ::close(fd_);
        if (created() && !claimed_) ::unlink(QFile::encodeName(path_).constData());
    }
    TemporaryResult(const TemporaryResult&) = delete;
    TemporaryResult& operator=(const TemporaryResult&) = delete;

    bool created() const { return fd_ >= 0 || closed_; }
    const QString& path() const { return path_; }
    void claimed() { claimed_ = true; }

    // The whole content on the disk, or false.
    bool write(const QByteArray& content) {
        for (qsizetype done = 0; done < content.size();) {
            const ssize_t written = ::write(fd_, content.constData() + done,
                                            static_cast<std::size_t>(content.size() - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += written;
        }
        const bool synced = ::fsync(fd_) == 0;
        const bool closedWell = ::close(fd_) == 0;
        fd_ = -1;
        closed_ = true;
        return synced && closedWell;
    }

  private:
    QString path_;
    int fd_ = -1;
    bool closed_ = false;
    bool claimed_ = false;
};

// The new name's folder entry on the disk too, so that a crash after the save keeps it.
void SyncFolderOf(const QString& name) {
    const int fd = ::open(QFile::encodeName(QFileInfo(name).path()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

QString CandidateResultName(int number) {
    return QStringLiteral("TestResult_%1.log").arg(number, 4, 10, QLatin1Char('0'));
}

bool ResultNameTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::optional<QString> FreeResultFileName(const QString& name) {
    if (!ResultNameTaken(name)) return name;

    // Renumbering replaces the number of a result file's name; a name of any other form
    // keeps its folder and takes the candidate as its file name.
    static const QRegularExpression resultName(QStringLiteral("TestResult_[0-9]{4}\\.log$"));
    const QString stem = resultName.match(name).hasMatch()
                             ? name.left(name.size() - kResultNameLength)
                             : name.left(name.lastIndexOf(u'/') + 1);
    for (int number = kFirstCandidateNumber; number <= kLastCandidateNumber; ++number) {
        const QString candidate = stem + CandidateResultName(number);
        if (!ResultNameTaken(candidate)) return candidate;
    }
    return std::nullopt;
}

OperatorError NoFreeResultName(const QString& name) {
    return OperatorError(QStringLiteral("No free result file name is left beside %1").arg(name));
}

int ClaimResultName(const QString& temporary, const QString& name, ClaimWay way) {
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(name);
    if (way == ClaimWay::Rename) {
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                           RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    }
    // link() neither replaces nor follows what holds the new name.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    ::unlink(from.constData());
    return 0;
}

QString SaveResultFile(const QString& name, const QStringList& lines,
                       const std::function<void(const QString&)>& beforeClaim) {
    QByteArray content;
    for (const QString& line : lines) {
        content += line.toLocal8Bit();
        content += "\r\n";
    }
    const auto cannotCreate = [](const QString& path) {
        return OperatorError(QStringLiteral("Cannot create file %1").arg(path));
    };
    TemporaryResult temporary(name);
    if (!temporary.created()) throw cannotCreate(name);
    if (!temporary.write(content)) throw OperatorError(QStringLiteral("Failed to Save Stream"));

    // The name was free when it was chosen; another program may have taken it since (two
    // writers in one folder), and then the save moves on to the next free one.
    ClaimWay way = ClaimWay::Rename;
    QString target = name;
    for (int attempt = kFirstCandidateNumber; attempt <= kLastCandidateNumber + 1; ++attempt) {
        if (beforeClaim) beforeClaim(target);
        int error = ClaimResultName(temporary.path(), target, way);
        if (way == ClaimWay::Rename && (error == EINVAL || error == ENOSYS)) {
            way = ClaimWay::Link;
            error = ClaimResultName(temporary.path(), target, way);
        }
        if (error == 0) {
            temporary.claimed();
            SyncFolderOf(target);
            return target;
        }
        if (error != EEXIST) throw cannotCreate(target);
        const auto next = FreeResultFileName(target);
        if (!next) throw NoFreeResultName(target);
        target = *next;
    }
    throw NoFreeResultName(name);
}

}  // namespace qel
