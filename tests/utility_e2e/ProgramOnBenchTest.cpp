// The program itself on the bench, started as the operator starts it: the verdict mode
// comes from the settings file through the program's own start-up, a reader is picked
// through the list's popup by the preloaded hand, and the check reads the session record
// the program leaves in its working folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "VirtualBench.h"

namespace qel::e2e {
namespace {

// Reads the session record and returns its card lines: the header line is dropped, and only lines
// whose fourth comma-separated field is PASS or FAILED are kept. A file that cannot be opened
// yields an empty list, which the poll below takes as nothing recorded yet.
QStringList RecordCardLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Lines are split on CRLF only, and empty pieces are dropped, so a trailing line end adds no
    // entry.
    QStringList lines = QString::fromUtf8(file.readAll())
                            .split(QRegularExpression(QStringLiteral("\r\n")), Qt::SkipEmptyParts);
    if (!lines.isEmpty()) lines.removeFirst();  // the header
    return lines.filter(QRegularExpression(QStringLiteral("^[^,]*,[^,]*,[^,]*,(PASS|FAILED),")));
}

TEST(ProgramOnBench, TheVerdictSettingDecidesTheRecordedVerdictOfACardWithWrongStatusWords) {
    test::VirtualBench bench;
    // Slot 0 holds a card whose A4 commands answer 6A 82, the status that the strict rows expect
    // to see named in the record.
    bench.insert(0, {"--status", "A4=6A82"});
    const struct {
        const char* setting;
        const char* verdict;
        const char* failure;
        const char* command;
    } rows[] = {
        {"transport", "PASS", "", ""},
        {"strict", "FAILED", "status 6A 82", "SelectPF"},
        // Settings files are written by hand: the word's case is not a mode of its own.
        {"Strict", "FAILED", "status 6A 82", "SelectPF"},
    };
    // Every row gets its own working and settings folders, so no record or setting of an earlier
    // row is seen.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        QTemporaryDir work;
        QTemporaryDir config;
        ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("qelpcsctest"))));
        QFile settings(config.filePath(QStringLiteral("qelpcsctest/settings.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QByteArray("[General]\nVerdict=") + row.setting + "\n");
        settings.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Pointing the config home at this folder lets the program's start-up find the settings
        // file written above.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QEL_BOX_ANSWERER));
        env.insert(QStringLiteral("QEL_PICK_READER"), QStringLiteral("0"));
        // The preloaded library would come before the sanitizer runtime in load order, so that
        // check is switched off, and any options already set are kept.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(work.path());
        program.start(QStringLiteral(QEL_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(30000));

        const QString record = work.filePath(QStringLiteral("TestSession.csv"));
        // Polls for up to 60 s until a card line appears. The program is then stopped with SIGTERM
        // whether or not one did, and it must still end with a normal exit and code 0.
        const bool recorded =
            QTest::qWaitFor([&] { return !RecordCardLines(record).isEmpty(); }, 60000);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        ASSERT_TRUE(recorded) << stdErr.toStdString();
        EXPECT_TRUE(stdErr.contains(QStringLiteral("reader picked: "))) << stdErr.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << stdErr.toStdString();

        const QStringList lines = RecordCardLines(record);
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        const QStringList fields = lines[0].split(u',');
        // Field 10 is read below, so at least 11 fields are needed.
        ASSERT_GE(fields.size(), 11) << lines[0].toStdString();
        EXPECT_EQ(fields[1].toStdString(), test::VirtualBench::readerName(0));
        EXPECT_EQ(fields[3], QLatin1String(row.verdict));
        EXPECT_EQ(fields[6], QLatin1String(row.failure));
        EXPECT_EQ(fields[7], QLatin1String(row.command));
        // The recorded mode is the lower-cased setting, so the "Strict" row records strict.
        EXPECT_EQ(fields[10], QString::fromLatin1(row.setting).toLower());
    }
}

}  // namespace
}  // namespace qel::e2e
