#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <vector>

// A small file system mounted over a folder of its own and filled to the last byte, at once
// or when the test has put its own files there first. Needs root, in a mount namespace of
// its own: register the test through
//   sh -c "if [ \"$(id -u)\" = 0 ]; then exec unshare --mount --propagation private ..."
// Everywhere else full() stays false and the case skips itself.
class FullDisk {
  public:
    explicit FullDisk(bool fillNow = true) {
        if (geteuid() != 0 || !privateMountNamespace()) return;
        const QByteArray path = QFile::encodeName(dir_.path());
        mounted_ = mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") == 0;
        if (mounted_ && fillNow) fill();
    }
    ~FullDisk() {
        if (mounted_) umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Writes a file "filler" until no block is left; whether that worked.
    bool fill() {
        if (!mounted_) return false;
        const QByteArray filler = QFile::encodeName(dir_.path()) + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT, 0644);
        const std::vector<char> block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        full_ = fd >= 0 && errno == ENOSPC;
        if (fd >= 0) ::close(fd);
        return full_;
    }

    bool mounted() const { return mounted_; }
    bool full() const { return full_; }
    QString path() const { return dir_.path(); }

  private:
    static bool privateMountNamespace() {
        return QFileInfo(QStringLiteral("/proc/self/ns/mnt")).symLinkTarget() !=
               QFileInfo(QStringLiteral("/proc/1/ns/mnt")).symLinkTarget();
    }

    QTemporaryDir dir_;
    bool mounted_ = false;
    bool full_ = false;
};
