#include "RunnerOnBench.h"

#include <signal.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace qel::e2e {

RunnerProcess::RunnerProcess(const QStringList& arguments, const QString& folder,
                             const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(folder);
    process_.start(QStringLiteral(QEL_BENCH_RUN_PATH), arguments);
}

RunnerProcess::~RunnerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void RunnerProcess::read() {
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
}

::testing::AssertionResult RunnerProcess::waitFor(const char* what,
                                                  const std::function<bool()>& done,
                                                  int timeoutMs) {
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
    if (!ended || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
}

void RunnerProcess::signal(int signalNumber) {
    ::kill(static_cast<pid_t>(process_.processId()), signalNumber);
}

QStringList RunnerProcess::outLines() {
    read();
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

QStringList CardLines(const QStringList& lines) {
    static const QRegularExpression card(QStringLiteral("^ *\\d+  (PASS|FAILED)"));
    return lines.filter(card);
}

QByteArray FileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace qel::e2e
