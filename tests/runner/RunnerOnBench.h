// qel-bench-run started as a process, as a script or an operator starts it, against the
// test's own virtual bench (PCSCLITE_CSOCK_NAME, which the bench sets in this process,
// passes on to the child).
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace qel::e2e {

// How the runner is started, beyond its options.
struct Launch {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // stdout goes to this file (such as /dev/full) instead of the test.
    QString standardOutputFile;
    // A folder the runner finds read-only. File modes do not bind root: as root the runner
    // runs in a mount namespace of its own where the folder is mounted read-only over
    // itself; otherwise the folder and its subfolders lose their write bits meanwhile.
    QString readOnlyFolder;
    // File modes bind the runner even as root: it runs without the capabilities that pass
    // over them, so that a file of mode 000 is one it cannot open, as another user's is.
    bool modesBindRoot = false;
    // stdout and stderr on one terminal (a pseudo-terminal whose output out() reads), as an
    // operator's shell has them: the order of card lines and live-line drawings shows.
    bool terminal = false;
    // A program the runner is started under, with its arguments before the runner's path
    // (such as strace).
    QStringList wrapper;
};

class RunnerProcess {
  public:
    // Starts the runner in `folder` (also its working folder) with these options.
    RunnerProcess(
        const QStringList& arguments, const QString& folder,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    RunnerProcess(const QStringList& arguments, const QString& folder, const Launch& launch);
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
    void setWritable(bool writable) const;

    QProcess process_;
    QString readOnlyByMode_;
    int terminal_ = -1;  // the pseudo-terminal's master side, if any
    QByteArray out_;
    QByteArray err_;
};

// The processes whose parent is `pid`, and whether a process has ended (gone, or a zombie
// that nobody reaped).
std::vector<pid_t> ChildrenOf(qint64 pid);
bool Ended(pid_t pid);

// The full name of the bench's reader `reader`.
QString ReaderName(int reader);
// A JSON line of the runner as an object, and the lines of one kind ("card", "summary").
QJsonObject JsonObject(const QString& line);
QList<QJsonObject> JsonOfKind(const QStringList& lines, const QString& kind);

// The runner's stdout lines that report a card (they start with the card's number).
QStringList CardLines(const QStringList& lines);
// The session record's lines, each with its CR LF; a line without one (cut short) ends the
// list with what is left, marked "(cut) ".
QStringList RecordLines(const QByteArray& content);
// The content of a file, empty when it is missing.
QByteArray FileContent(const QString& path);
// A file with this content, written whole and closed.
void WriteFile(const QString& path, const QByteArray& content);
// An empty trace file in `folder`, which switches the library's trace on; its path.
QString TraceOn(const QString& folder);

}  // namespace qel::e2e
