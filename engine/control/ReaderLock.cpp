#include "control/ReaderLock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qel {

namespace {

// pcsc-lite's client honours this variable, so it tells which service the reader names
// belong to: two private benches may both have an "Acme KVR480 00 00".
constexpr const char* kServiceSocketVariable = "PCSCLITE_CSOCK_NAME";
constexpr const char* kDefaultServiceSocket = "/run/pcscd/pcscd.comm";

}  // namespace

ReaderLock::~ReaderLock() {
    release();
}

QByteArray ReaderLock::addressFor(const QString& fullName) {
    const char* service = std::getenv(kServiceSocketVariable);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(service != nullptr && *service != '\0' ? QByteArray(service)
                                                        : QByteArray(kDefaultServiceSocket));
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(fullName.toUtf8());
    // A reader's name may be longer than an abstract socket's name can be.
    return QByteArrayLiteral("qel-bench/reader/") + hash.result().toHex().left(40);
}

bool ReaderLock::claim(const QString& fullName) {
    if (fd_ >= 0 && held_ == fullName) return true;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // No way to tell: the tester is not kept from working.
        release();
        return true;
    }
    const QByteArray name = addressFor(fullName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading zero byte makes the name abstract: no file, gone with the last holder.
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                               static_cast<std::size_t>(name.size()));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        if (error == EADDRINUSE) return false;
        release();
        return true;
    }
    release();
    fd_ = fd;
    held_ = fullName;
    return true;
}

void ReaderLock::release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_.clear();
}

}  // namespace qel
