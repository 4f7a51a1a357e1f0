#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into the orderly end that closing the window brings: the
// signal handler only writes the signal's number into a pipe, and the event loop reads it
// and emits received(). A second signal after that ends the process at once, as usual.
class ShutdownSignals : public QObject {
    Q_OBJECT
  public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  signals:
    void received(int signalNumber);

  private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};
