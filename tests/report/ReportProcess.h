// qel-bench-report started as a process, as a person or a script starts it, and the page it
// wrote read back: the figures from the page's JSON block, the page's text as written.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qel::report_test {

struct Finished {
    int status = -1;  // -1: it crashed or did not end in time
    QString out;
    QString err;
};

inline Finished RunReport(
    const QStringList& arguments, const QString& folder,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QEL_BENCH_REPORT_PATH), arguments);
    Finished finished;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit) {
        finished.status = process.exitCode();
    }
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The figures the page draws from: its JSON block, as the page's script parses it.
inline QJsonObject PageFigures(const QByteArray& html) {
    const QByteArray open = "<script type=\"application/json\" id=\"report-data\">";
    const qsizetype start = html.indexOf(open);
    if (start < 0) return {};
    const qsizetype from = start + open.size();
    const qsizetype end = html.indexOf("</script>", from);
    return QJsonDocument::fromJson(html.mid(from, end - from)).object();
}

// A reader's row of the headline as "cards pass failed yield".
inline QString TallyText(const QJsonObject& row) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(row.value(QStringLiteral("cards")).toInt())
        .arg(row.value(QStringLiteral("pass")).toInt())
        .arg(row.value(QStringLiteral("failed")).toInt())
        .arg(row.value(QStringLiteral("yield")).toDouble());
}

}  // namespace qel::report_test
