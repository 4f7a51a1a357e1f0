// The session record on a full disk and under a writer killed in the middle of its lines:
// the lines already there stay whole, and the next card's line starts a line of its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "FullDisk.h"
#include "RecordFiles.h"
#include "results/SessionRecord.h"

namespace {

// Every record after the header is the numbered card of its place, whole.
void ExpectNumberedCards(const std::vector<QStringList>& records, const QString& reader) {
    for (std::size_t i = 1; i < records.size(); ++i) {
        const QStringList expected =
            ParseCsv(qel::SessionRecordCardLine(NumberedCard(static_cast<int>(i), reader), {}))[0];
        ASSERT_EQ(records[i], expected) << "record " << i;
    }
}

}  // namespace

TEST(SessionRecordDisk, AFullDiskLeavesTheEarlierLinesAndNoHalfLine) {
    FullDisk disk(false);
    if (!disk.mounted()) GTEST_SKIP() << "needs root and a mount namespace of its own (ctest)";
    qel::SessionRecord record(disk.path());
    ASSERT_EQ(record.appendCard(NumberedCard(1, "Acme KVR480 00 00")), std::nullopt);
    ASSERT_TRUE(disk.fill());
    const QByteArray before = ReadAll(RecordFile(disk.path()));

    // Longer than the rest of the file's last block: part of it fits, the rest does not.
    const QString longName = QString(6000, u'r');
    EXPECT_EQ(record.appendCard(NumberedCard(2, longName)),
              QStringLiteral("Session record NOT written: %1 (only ").arg(RecordFile(disk.path())) +
                  QStringLiteral("%1 of %2 bytes could be written)")
                      .arg(4096 - before.size())
                      .arg(qel::SessionRecordCardLine(NumberedCard(2, longName), {}).size()));
    EXPECT_EQ(ReadAll(RecordFile(disk.path())), before);
    EXPECT_EQ(QFileInfo(RecordFile(disk.path())).size(), before.size());

    // Told once; a line that fits the block still goes, and a failure after it is told again.
    EXPECT_EQ(record.appendCard(NumberedCard(3, longName)), std::nullopt);
    EXPECT_EQ(record.appendCard(NumberedCard(2, "Acme KVR480 00 00")), std::nullopt);
    EXPECT_NE(record.appendCard(NumberedCard(3, longName)), std::nullopt);
    QByteArray torn;
    const auto records = ParseCsv(ReadAll(RecordFile(disk.path())), &torn);
    EXPECT_TRUE(torn.isEmpty());
    ASSERT_EQ(records.size(), 3u);
    ExpectNumberedCards(records, "Acme KVR480 00 00");
}

TEST(SessionRecordDisk, AWriterKilledAmidItsLinesLeavesEveryEarlierLineWhole) {
    const QTemporaryDir dir;
    const QString path = dir.filePath("TestSession.csv");
    const QString reader = AppenderReader();
    for (int round = 0; round < 5; ++round) {
        QFile::remove(path);
        QProcess appender;
        appender.start(QStringLiteral(QEL_APPENDER), {dir.path()});
        ASSERT_TRUE(appender.waitForStarted());
        // Killed at a size that grows from round to round, wherever in a line that falls.
        const qint64 killAt = 2000000 + round * 777777;
        const QDeadlineTimer deadline(30000);
        while (QFileInfo(path).size() < killAt && !deadline.hasExpired()) QThread::usleep(200);
        ::kill(static_cast<pid_t>(appender.processId()), SIGKILL);
        ASSERT_TRUE(appender.waitForFinished());
        ASSERT_EQ(appender.exitStatus(), QProcess::CrashExit) << "appender ended by itself";

        const auto killed = ParseCsv(ReadAll(path));
        ASSERT_GE(killed.size(), 2u);
        ExpectNumberedCards(killed, reader);

        // The next run keeps every byte and ends the cut line before its own.
        const QByteArray before = ReadAll(path);
        qel::SessionRecord next(dir.path());
        const qel::CardOutcome card = NumberedCard(static_cast<int>(killed.size()), reader);
        ASSERT_EQ(next.appendCard(card), std::nullopt);
        const QByteArray lineEnd = before.endsWith('\n')   ? ""
                                   : before.endsWith('\r') ? "\n"
                                                           : "\r\n";
        EXPECT_TRUE(ReadAll(path) == before + lineEnd + qel::SessionRecordCardLine(card, {}))
            << "round " << round;
    }
}
