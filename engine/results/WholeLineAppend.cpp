#include "results/WholeLineAppend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace qel {

namespace {

QString ErrnoText(int error) {
    if (error == ELOOP) return QStringLiteral("a symbolic link holds the name");
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Takes back the `written` bytes that this append wrote from `from` on, unless something was
// written after them. False when the file could not be cut.
bool CutBack(int fd, off_t from, ssize_t written) {
    struct stat now {};
    if (written <= 0 || ::fstat(fd, &now) != 0 || now.st_size != from + written) return true;
    return ::ftruncate(fd, from) == 0;
}

// What must come before a new line so that it starts a line of its own: the header in an
// empty file, the missing line end after a last line that has none. Nothing when the last
// byte cannot be read (errno tells why).
std::optional<QByteArray> Lead(int fd, off_t size, const QByteArray& header) {
    if (size == 0) return header;
    char last = 0;
    ssize_t got = 0;
    do {
        got = ::pread(fd, &last, 1, size - 1);
    } while (got < 0 && errno == EINTR);
    if (got == 0) errno = EIO;  // cut shorter meanwhile by someone who takes no turns
    if (got != 1) return std::nullopt;
    if (last == '\n') return QByteArray();
    return QByteArray(last == '\r' ? "\n" : "\r\n");
}

ssize_t WriteOnce(int fd, const QByteArray& data) {
    ssize_t written = 0;
    do {
        written = ::write(fd, data.constData(), static_cast<std::size_t>(data.size()));
    } while (written < 0 && errno == EINTR);
    return written;
}

// The file's first line, its line end included, up to a length no header comes near.
std::optional<QByteArray> FirstLine(int fd, off_t size) {
    constexpr off_t kLongestHeader = 4096;
    QByteArray head(static_cast<qsizetype>(std::min(size, kLongestHeader)), '\0');
    ssize_t got = 0;
    do {
        got = ::pread(fd, head.data(), static_cast<std::size_t>(head.size()), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    head.truncate(got);
    const qsizetype end = head.indexOf('\n');
    return end < 0 ? head : head.left(end + 1);
}

}  // namespace

QString AppendWholeLine(const QString& path, const QByteArray& header, const QByteArray& line) {
    return AppendWholeLine(path, header, [&line](const QByteArray&) { return line; });
}

QString AppendWholeLine(const QString& path, const QByteArray& header,
                        const LineForHeader& lineFor) {
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; it is refused below
    // like anything else that is not a regular file.
    const Descriptor fd(::open(QFile::encodeName(path).constData(),
                               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               0644));
    if (fd.get() < 0) return ErrnoText(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return ErrnoText(errno);
    if (!S_ISREG(status.st_mode)) return QStringLiteral("not a regular file");

    // Several programs may keep one record (testers sharing a folder): the end looked at
    // below must still be the end when the line goes. A file system without locks leaves
    // that to chance rather than the line unwritten.
    int locked = 0;
    do {
        locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (::fstat(fd.get(), &status) != 0) return ErrnoText(errno);
    const off_t size = status.st_size;

    const std::optional<QByteArray> lead = Lead(fd.get(), size, header);
    if (!lead) return ErrnoText(errno);
    const std::optional<QByteArray> firstLine = size == 0 ? header : FirstLine(fd.get(), size);
    if (!firstLine) return ErrnoText(errno);
    const QByteArray data = *lead + lineFor(*firstLine);
    const ssize_t written = WriteOnce(fd.get(), data);
    const int writeError = errno;
    if (written != static_cast<ssize_t>(data.size())) {
        // Whatever part of the line reached the file goes again; the old lines stay.
        if (!CutBack(fd.get(), size, written)) return ErrnoText(errno);
        if (written < 0) return ErrnoText(writeError);
        return QStringLiteral("only %1 of %2 bytes could be written").arg(written).arg(data.size());
    }
    if (::fdatasync(fd.get()) != 0) {
        const int syncError = errno;
        (void)CutBack(fd.get(), size, written);
        return ErrnoText(syncError);
    }
    return {};
}

}  // namespace qel
