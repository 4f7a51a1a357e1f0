#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into the orderly end that closing the window brings: the
// signal handler only writes the signal's number into a pipe, and the event loop reads it
// and emits received(). A second signal ends the process at once, as usual, also while the
// event loop waits for a card that does not answer.
class ShutdownSignals : public QObject {
    Q_OBJECT
  public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    // Readable from the first signal until the event loop has taken it: a wait outside the
    // event loop (see qel::ServiceGate) polls it to learn of a stop request. -1 without one.
    static int pendingFd();

  signals:
    void received(int signalNumber);

  private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};
