/*
 * Starts the runner as a child process for end-to-end tests and gathers what it writes, beside
 * helpers that read /proc, files and the runner's lines. A Launch picks the environment, a stdout
 * file, a pseudo-terminal, a wrapper and a read-only folder; the constructor builds the command
 * around these and starts the runner at once. read() moves stdout, stderr and terminal output into
 * buffers, and waitFor, finish, out, err and outLines each call it first, so nothing is lost
 * between waits. The destructor kills a runner still going and gives write access back to a folder
 * made read-only by its mode bits.
 */
#include "RunnerOnBench.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include "VirtualBench.h"

namespace qel::e2e {

// Delegates to the Launch constructor with only the environment set, every other Launch field left
// at its default.
RunnerProcess::RunnerProcess(const QStringList& arguments, const QString& folder,
                             const QProcessEnvironment& environment)
    : RunnerProcess(arguments, folder, [&] {
          Launch launch;
          launch.environment = environment;
          return launch;
      }()) {}

RunnerProcess::RunnerProcess(const QStringList& arguments, const QString& folder,
                             const Launch& launch) {
    process_.setProcessEnvironment(launch.environment);
    process_.setWorkingDirectory(folder);
    if (!launch.standardOutputFile.isEmpty())
        process_.setStandardOutputFile(launch.standardOutputFile);
    int terminalSide = -1;
    if (launch.terminal) {
        // O_NOCTTY keeps the master from becoming this test's controlling terminal.
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
        } else {
            // Non-blocking, so read() can drain the master without stalling when the runner has
            // written nothing.
            fcntl(terminal_, F_SETFL, O_NONBLOCK);
            terminalSide = open(ptsname(terminal_), O_RDWR | O_NOCTTY);
            // Runs in the child between fork and exec, so only the runner's stdout and stderr go
            // to the terminal side; stdin stays as QProcess set it.
            process_.setChildProcessModifier([terminalSide] {
                dup2(terminalSide, STDOUT_FILENO);
                dup2(terminalSide, STDERR_FILENO);
            });
        }
    }
    // The wrapper comes before the program path: a wrapper {a, b} gives a b, then the runner, then
    // its arguments.
    QStringList command =
        launch.wrapper + QStringList{QStringLiteral(QEL_BENCH_RUN_PATH)} + arguments;
    // setpriv, unshare and sh exec what follows, so the runner keeps the process's id.
    if (launch.modesBindRoot && geteuid() == 0) {
        // Only as root, whose override capabilities would otherwise let it pass file modes.
        command =
            QStringList{"setpriv", "--bounding-set", "-dac_override,-dac_read_search"} + command;
    }
    if (!launch.readOnlyFolder.isEmpty() && geteuid() == 0) {
        // As root, mode bits do not stop writes, so the folder is bound onto itself in a private
        // mount namespace and remounted read-only; in the script $0 is the folder and "$@" the
        // runner's command.
        command = QStringList{"unshare",
                              "--mount",
                              "--propagation",
                              "private",
                              "sh",
                              "-c",
                              "mount --bind \"$0\" \"$0\" && "
                              "mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"",
                              launch.readOnlyFolder} +
                  command;
    } else if (!launch.readOnlyFolder.isEmpty()) {
        // Without root, mode bits suffice; the folder is kept so the destructor can make it
        // writable again.
        readOnlyByMode_ = launch.readOnlyFolder;
        setWritable(false);
    }
    // takeFirst removes the program, leaving only its arguments in command.
    process_.start(command.takeFirst(), command);
    // Once started, the child holds its own duplicate of the terminal side; this process needs
    // only the master.
    if (terminalSide >= 0) close(terminalSide);
}

RunnerProcess::~RunnerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    if (!readOnlyByMode_.isEmpty()) setWritable(true);
    if (terminal_ >= 0) close(terminal_);
}

// Sets the folder and its direct subfolders, not files or deeper folders: false gives 0550, true
// gives 0750.
void RunnerProcess::setWritable(bool writable) const {
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    const QFileDevice::Permissions mode = writable ? readOnly | QFileDevice::WriteOwner : readOnly;
    QFile::setPermissions(readOnlyByMode_, mode);
    for (const QString& sub : QDir(readOnlyByMode_).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QFile::setPermissions(QDir(readOnlyByMode_).filePath(sub), mode);
}

void RunnerProcess::read() {
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
    char buffer[4096];
    // Loops until ::read returns 0 or -1, the latter also when the non-blocking master is empty,
    // appending each chunk.
    for (ssize_t got = 0; terminal_ >= 0 && (got = ::read(terminal_, buffer, sizeof buffer)) > 0;)
        out_.append(buffer, got);
}

::testing::AssertionResult RunnerProcess::waitFor(const char* what,
                                                  const std::function<bool()>& done,
                                                  int timeoutMs) {
    // qWaitFor runs the event loop between checks, so QProcess output arrives and is read before
    // each call of done().
    const bool met = QTest::qWaitFor(
        [&] {
            read();
            return done();
        },
        timeoutMs);
    if (met) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no " << what << " within " << timeoutMs << " ms; stdout:\n"
           << out_.toStdString() << "stderr:\n"
           << err_.toStdString();
}

int RunnerProcess::finish(int timeoutMs) {
    // It may have ended already, while the event loop ran for an earlier wait.
    const bool ended =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    read();
    // A crash, a signal or a timeout gives -1, which tests use to tell a killed runner from any
    // exit code.
    if (!ended || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
}

void RunnerProcess::signal(int signalNumber) {
    ::kill(static_cast<pid_t>(process_.processId()), signalNumber);
}

QStringList RunnerProcess::outLines() {
    read();
    // Empty pieces are dropped, so a trailing newline adds no line.
    return QString::fromLocal8Bit(out_).split(u'\n', Qt::SkipEmptyParts);
}

QString RunnerProcess::out() {
    read();
    return QString::fromLocal8Bit(out_);
}

QString RunnerProcess::err() {
    read();
    return QString::fromLocal8Bit(err_);
}

namespace {

// The fields of /proc/PID/stat after the command's name, which may hold anything.
QStringList StatFields(qint64 pid) {
    const QByteArray stat = FileContent(QStringLiteral("/proc/%1/stat").arg(pid));
    // The last ')' is used because the name inside the parentheses may itself hold ')' or spaces;
    // a gone process yields no fields.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0) return {};
    return QString::fromLatin1(stat.mid(nameEnd + 1)).split(u' ', Qt::SkipEmptyParts);
}

}  // namespace

std::vector<pid_t> ChildrenOf(qint64 pid) {
    std::vector<pid_t> children;
    // Each numeric /proc entry is checked, so only direct children are found, not grandchildren.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number) continue;
        const QStringList fields = StatFields(candidate);
        // state, then the parent's id
        if (fields.size() > 1 && fields[1].toLongLong() == pid) {
            children.push_back(static_cast<pid_t>(candidate));
        }
    }
    return children;
}

bool Ended(pid_t pid) {
    const QStringList fields = StatFields(pid);
    // A process that is gone and one that is a zombie both count as ended.
    return fields.isEmpty() || fields[0] == QStringLiteral("Z");
}

QString ReaderName(int reader) {
    return QString::fromStdString(test::VirtualBench::readerName(reader));
}

QJsonObject JsonObject(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

QList<QJsonObject> JsonOfKind(const QStringList& lines, const QString& kind) {
    QList<QJsonObject> objects;
    for (const QString& line : lines) {
        const QJsonObject object = JsonObject(line);
        if (object.value(QStringLiteral("kind")).toString() == kind) objects << object;
    }
    return objects;
}

QStringList CardLines(const QStringList& lines) {
    // A count right-aligned by spaces, two spaces, then the verdict, as in "     1  PASS".
    static const QRegularExpression card(QStringLiteral("^ *\\d+  (PASS|FAILED)"));
    return lines.filter(card);
}

QStringList RecordLines(const QByteArray& content) {
    QStringList lines;
    qsizetype from = 0;
    // Splits on CRLF only; a tail without CRLF gets "(cut) " in front, so a half-written last line
    // shows.
    for (qsizetype end = content.indexOf("\r\n"); end >= 0; end = content.indexOf("\r\n", from)) {
        lines << QString::fromUtf8(content.mid(from, end - from));
        from = end + 2;
    }
    if (from < content.size())
        lines << QStringLiteral("(cut) ") + QString::fromUtf8(content.mid(from));
    return lines;
}

QByteArray FileContent(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    // A failed ASSERT returns from WriteFile only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QString TraceOn(const QString& folder) {
    QFile trace(QDir(folder).filePath(QStringLiteral("PcScLog.txt")));
    // Creates or truncates PcScLog.txt; it closes empty when trace leaves scope, and its path is
    // returned.
    EXPECT_TRUE(trace.open(QIODevice::WriteOnly));
    return trace.fileName();
}

}  // namespace qel::e2e
