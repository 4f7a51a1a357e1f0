// qel-bench-report started as a process on the record database of a line of stations: the
// whole line, one station, one reader, a span of time, the database beside a file, and a
// database it cannot read.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include "PostgresCluster.h"
#include "RecordRow.h"
#include "RecordStore.h"
#include "ReportProcess.h"

namespace qel::db {
namespace {

using test::PostgresCluster;

// Builds one card of 17 December at a quarter past the given hour, in UTC. Only a failed card gets
// a first failure and a failed command, so pass cards leave both empty.
CardOutcome LineCard(const QString& reader, int hour, Verdict verdict) {
    CardOutcome card;
    card.finishedAt = QDateTime(QDate(2026, 12, 17), QTime(hour, 15), QTimeZone::utc());
    card.reader = reader;
    card.atr = QByteArray::fromHex("3B00");
    card.verdict = verdict;
    card.secondsText = QStringLiteral("0.5");
    card.seconds = 0.5;
    card.commandsSent = 41;
    if (verdict == Verdict::Failed) {
        card.firstFailure = QStringLiteral("status 6A 82");
        card.failedCommand = QStringLiteral("SelectPF");
    }
    return card;
}

// Each reader row of the page's figures becomes its name plus its tally text. The list is sorted,
// so the comparison does not hang on the order the page lists readers.
QStringList Tallies(const QJsonObject& figures) {
    QStringList tallies;
    for (const auto& row : figures.value(QStringLiteral("readers")).toArray()) {
        tallies << row.toObject().value(QStringLiteral("name")).toString() + u' ' +
                       report_test::TallyText(row.toObject());
    }
    tallies.sort();
    return tallies;
}

TEST(ReportOfTheLine, ReadsTheDatabaseForAStationAReaderAndASpanOfTime) {
    PostgresCluster cluster;
    // The report process inherits this environment, so PGPASSFILE lets it log in to the cluster
    // with the cluster's own password file.
    qputenv("PGPASSFILE", QByteArray::fromStdString(cluster.passFile().string()));
    const QString address = QString::fromStdString(cluster.address());
    RecordStore store(ReadDatabaseTarget(address));
    const QString r0 = QStringLiteral("Acme KVR480 00 00");
    const QString r1 = QStringLiteral("Acme KVR480 00 01");
    // bench-1 holds r0 at 06:15 (pass) and 07:15 (failed), and r1 at 08:15. bench-2 holds r0 at
    // 09:15 and 23:15, both passes. So the whole line gives bench-1 r0 "2 1 1": two cards, one
    // good, one failed, 50 percent.
    const std::vector<RecordRow> rows{
        CardRow(LineCard(r0, 6, Verdict::Pass), "bench-1"),
        CardRow(LineCard(r0, 7, Verdict::Failed), "bench-1"),
        CardRow(LineCard(r1, 8, Verdict::Pass), "bench-1"),
        CardRow(LineCard(r0, 9, Verdict::Pass), "bench-2"),
        CardRow(LineCard(r0, 23, Verdict::Pass), "bench-2"),
    };
    ASSERT_EQ(store.store(rows).outcome, RecordStore::Outcome::Done);

    QTemporaryDir folder;
    const QString page = folder.filePath(QStringLiteral("line.html"));
    // In the span case, 07:00 to 09:15 takes bench-1's 07:15 failure and its 08:15 card. It leaves
    // out the 06:15 card and bench-2's card at exactly 09:15.
    const struct {
        const char* name;
        QStringList options;
        QStringList tallies;
    } cases[] = {
        {"the whole line",
         {},
         {"bench-1: Acme KVR480 00 00 2 1 1 50", "bench-1: Acme KVR480 00 01 1 1 0 100",
          "bench-2: Acme KVR480 00 00 2 2 0 100"}},
        {"one station", {"--station", "bench-2"}, {"bench-2: Acme KVR480 00 00 2 2 0 100"}},
        {"one reader of one station",
         {"--station", "bench-1", "--reader", r0},
         {"bench-1: Acme KVR480 00 00 2 1 1 50"}},
        {"a span of time",
         {"--from", "2026-12-17T07:00:00Z", "--until", "2026-12-17T09:15:00Z"},
         {"bench-1: Acme KVR480 00 00 1 0 1 0", "bench-1: Acme KVR480 00 01 1 1 0 100"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Every case writes over the same page, and its options follow the shared database address
        // and output. Each tally therefore comes only from that run's reading of the database.
        const report_test::Finished run = report_test::RunReport(
            QStringList{"--record-db", address, "-o", page} + row.options, folder.path());
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(Tallies(report_test::PageFigures(report_test::FileBytes(page))), row.tallies);
    }

    // A file of the station's own beside the database: both are read.
    QFile record(folder.filePath(QStringLiteral("TestSession.csv")));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(
        "Time,Reader,ATR,Verdict,Seconds,Commands,First failure,At command,"
        "Responses not 90 00,Result file\r\n"
        "2026-12-17T10:00:00+00:00,Desk reader,3B 00,PASS,0.5,41,,,0,\r\n");
    record.close();
    // The CSV card names no station, so its row is named by the reader alone. The database's
    // readers carry their station as a prefix.
    const report_test::Finished both = report_test::RunReport(
        {"--record-db", address, "--station", "bench-2", "-o", page, record.fileName()},
        folder.path());
    ASSERT_EQ(both.status, 0) << both.err.toStdString();
    const QJsonObject figures = report_test::PageFigures(report_test::FileBytes(page));
    EXPECT_EQ(Tallies(figures),
              (QStringList{"Desk reader 1 1 0 100", "bench-2: Acme KVR480 00 00 2 2 0 100"}));
    // The database's readers are of their station, as the page groups a line's readers.
    const QJsonArray readers = figures.value(QStringLiteral("readers")).toArray();
    ASSERT_EQ(readers.size(), 2);
    EXPECT_EQ(readers[1].toObject().value(QStringLiteral("station")).toString(), "bench-2");

    // Once the cluster is stopped, nothing answers at its address. The report must exit with
    // status 2 and name the database, host, port and user it could not read.
    cluster.stop();
    const report_test::Finished away =
        report_test::RunReport({"--record-db", address, "-o", page}, folder.path());
    EXPECT_EQ(away.status, 2);
    EXPECT_TRUE(away.err.contains(
        QStringLiteral("cannot read the record database postgres on 127.0.0.1:%1 as postgres: ")
            .arg(cluster.port())))
        << away.err.toStdString();
    // --station without --record-db is refused with status 2, because the station filter goes with
    // database rows only.
    const report_test::Finished unused =
        report_test::RunReport({"--station", "bench-1", "-o", page}, folder.path());
    EXPECT_EQ(unused.status, 2);
    EXPECT_TRUE(unused.err.contains(QStringLiteral("go with --record-db")))
        << unused.err.toStdString();
}

}  // namespace
}  // namespace qel::db
