#include "results/WholeLineAppend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <array>
#include <cerrno>
#include <cstring>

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

// The length of the file up to the end of its last complete record, or -1 when it cannot
// be read.
off_t CompleteLength(int fd, off_t size) {
    std::array<char, 65536> chunk{};
    bool quoted = false;
    off_t complete = 0;
    for (off_t offset = 0; offset < size;) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[static_cast<std::size_t>(i)] == '"') {
                quoted = !quoted;
            } else if (!quoted && chunk[static_cast<std::size_t>(i)] == '\n') {
                complete = offset + i + 1;
            }
        }
        offset += got;
    }
    return complete;
}

ssize_t WriteOnce(int fd, const QByteArray& data) {
    ssize_t written = 0;
    do {
        written = ::write(fd, data.constData(), static_cast<std::size_t>(data.size()));
    } while (written < 0 && errno == EINTR);
    return written;
}

}  // namespace

QString AppendWholeLine(const QString& path, const QByteArray& header, const QByteArray& line,
                        bool repairTail) {
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; it is refused below
    // like anything else that is not a regular file.
    const Descriptor fd(::open(QFile::encodeName(path).constData(),
                               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               0644));
    if (fd.get() < 0) return ErrnoText(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return ErrnoText(errno);
    if (!S_ISREG(status.st_mode)) return QStringLiteral("not a regular file");

    off_t size = status.st_size;
    if (repairTail && size > 0) {
        const off_t complete = CompleteLength(fd.get(), size);
        if (complete < 0) return ErrnoText(errno);
        if (complete != size) {
            if (::ftruncate(fd.get(), complete) != 0) return ErrnoText(errno);
            size = complete;
        }
    }

    const QByteArray data = size == 0 ? header + line : line;
    const ssize_t written = WriteOnce(fd.get(), data);
    const int writeError = errno;
    if (written != static_cast<ssize_t>(data.size())) {
        // Whatever part of the line reached the file goes again; the old lines stay.
        if (written > 0 && ::ftruncate(fd.get(), size) != 0) return ErrnoText(errno);
        if (written < 0) return ErrnoText(writeError);
        return QStringLiteral("only %1 of %2 bytes could be written").arg(written).arg(data.size());
    }
    if (::fdatasync(fd.get()) != 0) {
        const int syncError = errno;
        (void)::ftruncate(fd.get(), size);
        return ErrnoText(syncError);
    }
    return {};
}

}  // namespace qel
