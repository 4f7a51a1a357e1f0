// qel-bench-run started as a process, as a script or an operator starts it, against the
// test's own virtual bench (PCSCLITE_CSOCK_NAME, which the bench sets in this process,
// passes on to the child).
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace qel::e2e {

class RunnerProcess {
  public:
    // Starts the runner in `folder` (also its working folder) with these options.
    RunnerProcess(
        const QStringList& arguments, const QString& folder,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~RunnerProcess();
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    // Runs the event loop until `done` holds, reading the output meanwhile.
    ::testing::AssertionResult waitFor(const char* what, const std::function<bool()>& done,
                                       int timeoutMs = 20000);
    // Waits for the end; the exit status, or -1 when it did not end in time or crashed.
    int finish(int timeoutMs = 20000);
    void signal(int signalNumber);

    QStringList outLines();
    QString out();
    QString err();
    qint64 pid() const { return process_.processId(); }

  private:
    void read();
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

// The runner's stdout lines that report a card (they start with the card's number).
QStringList CardLines(const QStringList& lines);
// The content of a file, empty when it is missing.
QByteArray FileContent(const QString& path);

}  // namespace qel::e2e
