#pragma once

#include <QString>

namespace qel {

// One tester per reader, across every process of this machine that drives the same PC/SC
// service: the window and the runner, whoever started them. The claim is an abstract Unix
// socket named after the service and the reader: binding it is atomic, it needs no folder
// that every user can write, and it goes away with the process that held it, however that
// process ended.
class ReaderLock {
  public:
    ReaderLock() = default;
    ~ReaderLock();
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

    // Holds `fullName` and lets go of any reader held before; true when it is held now
    // (also when it was already). False when another process holds it: what was held
    // before stays held.
    bool claim(const QString& fullName);
    void release();

    // The socket name claimed for a reader of the service this process talks to.
    static QByteArray addressFor(const QString& fullName);

  private:
    int fd_ = -1;
    QString held_;
};

}  // namespace qel
