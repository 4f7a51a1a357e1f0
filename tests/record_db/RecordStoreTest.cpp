// The database's side of the record against a real server: a line sent twice is stored
// once, a spool left by a killed program is sent without its cut-off last line, and the
// setup of docs/record-database.md gives a station a role that can add and read lines and
// nothing more.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include "PostgresCluster.h"
#include "RecordRow.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "results/SessionRecordReader.h"

namespace qel::db {
namespace {

using test::PostgresCluster;

CardOutcome Card(const QString& reader, int second) {
    CardOutcome card;
    card.finishedAt = QDateTime(QDate(2026, 12, 17), QTime(9, 0, second), QTimeZone::utc());
    card.reader = reader;
    card.atr = QByteArray::fromHex("3B8F8001804F0CA000000306030001000000006A");
    card.verdict = Verdict::Pass;
    card.secondsText = QStringLiteral("1,25");
    card.seconds = 1.25;
    card.commandsSent = 22;
    card.resultFile = QStringLiteral("/srv/bench/TestResult_0001.log");
    return card;
}

DatabaseTarget Target(const PostgresCluster& cluster, const char* user = PostgresCluster::kAdmin) {
    qputenv("PGPASSFILE", QByteArray::fromStdString(cluster.passFile().string()));
    return ReadDatabaseTarget(QString::fromStdString(cluster.address(user)));
}

int Rows(const PostgresCluster& cluster, const char* table) {
    return std::stoi(cluster.query(std::string("SELECT count(*) FROM ") + table)[0][0]);
}

TEST(RecordStore, ALineSentTwiceIsStoredOnceAndReadsBackAsTheRecordFileHasIt) {
    PostgresCluster cluster;
    RecordStore store(Target(cluster));
    const std::vector<RecordRow> rows{CardRow(Card("Acme KVR480 00 00", 1), "bench-1"),
                                      SaveRow(Card("Acme KVR480 00 00", 1), "bench-1"),
                                      CardRow(Card("Acme KVR480 00 01", 2), "bench-1")};
    ASSERT_EQ(store.store(rows).outcome, RecordStore::Outcome::Done);
    // The program killed after the database took them, before its spool forgot them.
    ASSERT_EQ(store.store(rows).outcome, RecordStore::Outcome::Done);
    EXPECT_EQ(Rows(cluster, "qel_card_lines"), 2);
    EXPECT_EQ(Rows(cluster, "qel_saves"), 1);

    QByteArray record;
    ASSERT_EQ(
        store
            .readRecord({QStringLiteral("bench-1"), QStringLiteral("Acme KVR480 00 00"), {}, {}},
                        record)
            .outcome,
        RecordStore::Outcome::Done);
    const RecordReading reading = ReadSessionRecord(record);
    ASSERT_TRUE(reading.problems.empty()) << record.toStdString();
    ASSERT_EQ(reading.cards.size(), 1u) << record.toStdString();
    const CardOutcome& card = reading.cards[0].card;
    EXPECT_EQ(card.reader, QStringLiteral("bench-1: Acme KVR480 00 00"));
    EXPECT_EQ(card.finishedAt.toUTC(), Card({}, 1).finishedAt);
    EXPECT_EQ(card.seconds, 1.25);
    EXPECT_EQ(card.commandsSent, 22);
    EXPECT_EQ(card.resultFile, QStringLiteral("/srv/bench/TestResult_0001.log"));

    // A span that ends before the card holds none of it.
    ASSERT_EQ(store.readRecord({{}, {}, {}, Card({}, 1).finishedAt}, record).outcome,
              RecordStore::Outcome::Done);
    EXPECT_TRUE(ReadSessionRecord(record).cards.empty()) << record.toStdString();
}

TEST(RecordStore, ASpoolLeftByAKilledProgramIsSentWithoutItsCutOffLineAndRemoved) {
    PostgresCluster cluster;
    QTemporaryDir folder;
    const QString left = folder.filePath(QStringLiteral("bench-1-4242-0badcafe.spool"));
    {
        QFile file(left);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SpoolLine(CardRow(Card("Acme KVR480 00 00", 1), "bench-1")));
        file.write(SpoolLine(CardRow(Card("Acme KVR480 00 00", 2), "bench-1")));
        file.write(SpoolLine(CardRow(Card("Acme KVR480 00 00", 3), "bench-1")).left(40));
    }
    RecordSpool spool(folder.path());
    ASSERT_TRUE(
        spool.append(SpoolLine(CardRow(Card("Acme KVR480 00 00", 4), "bench-1"))).isEmpty());
    const RecordSpool::Batch batch = spool.pending(100);
    ASSERT_EQ(batch.lines.size(), 3u);
    std::vector<RecordRow> rows;
    for (const QByteArray& line : batch.lines) rows.push_back(*ReadSpoolLine(line));
    // The older program's lines first.
    EXPECT_EQ(rows[0].fields[0], QStringLiteral("2026-12-17T09:00:01+00:00"));
    EXPECT_EQ(rows[2].fields[0], QStringLiteral("2026-12-17T09:00:04+00:00"));
    // A second program that looks now finds the file taken.
    RecordSpool other(folder.path());
    EXPECT_TRUE(other.pending(100).lines.empty());

    RecordStore store(Target(cluster));
    ASSERT_EQ(store.store(rows).outcome, RecordStore::Outcome::Done);
    spool.sent(batch);
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_EQ(spool.waiting(), 0u);
    EXPECT_EQ(Rows(cluster, "qel_card_lines"), 3);
}

// The SQL block that follows the record database guide's mark, as an administrator copies it.
QString GuideSetup() {
    QFile guide(QStringLiteral(QEL_RECORD_DB_DOC));
    if (!guide.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(guide.readAll());
    const QRegularExpression block(
        QStringLiteral("<!-- record database setup -->\\s*```sql\\n(.*?)```"),
        QRegularExpression::DotMatchesEverythingOption);
    return block.match(text).captured(1);
}

// A program that ends having sent part of a file it took over leaves the rest alone: the next
// program neither sends the part again nor counts it as waiting. No server: what was sent
// is what the spool was told of.
TEST(RecordSpool, AFileTakenOverAndSentInPartKeepsTheRestOnlyAndCountsIt) {
    QTemporaryDir folder;
    const QString left = folder.filePath(QStringLiteral("bench-1-4242-0badcafe.spool"));
    {
        QFile file(left);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int second = 1; second <= 3; ++second) {
            file.write(SpoolLine(CardRow(Card("Acme KVR480 00 00", second), "bench-1")));
        }
        file.write("not a line of the spool\n");
    }
    {
        RecordSpool spool(folder.path());
        spool.sent(spool.pending(2));
        // The line that does not read is never sent, so it is not waiting either.
        EXPECT_EQ(spool.waiting(), 1u);
        // Held while the program runs.
        EXPECT_EQ(RecordSpool::WaitingIn(folder.path()), 0u);
    }
    EXPECT_EQ(RecordSpool::WaitingIn(folder.path()), 1u);
    RecordSpool next(folder.path());
    const RecordSpool::Batch batch = next.pending(100);
    ASSERT_EQ(batch.lines.size(), 2u);
    EXPECT_EQ(ReadSpoolLine(batch.lines[0])->fields[0],
              QStringLiteral("2026-12-17T09:00:03+00:00"));
    EXPECT_EQ(
        batch.news,
        QStringList{QStringLiteral("1 line of the spool file %1 does not read and is passed over")
                        .arg(left)});
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(RecordStore, TheGuidesSetupGivesAStationARoleThatAddsAndReadsLinesOnly) {
    const QString setup = GuideSetup();
    ASSERT_FALSE(setup.isEmpty()) << "no setup SQL in " << QEL_RECORD_DB_DOC;
    // The tables as the programs make them where they may.
    EXPECT_TRUE(setup.contains(RecordSchemaSql())) << setup.toStdString();
    PostgresCluster cluster;
    cluster.query(setup.toStdString());
    cluster.query(std::string("ALTER ROLE station PASSWORD '") + PostgresCluster::kStationPassword +
                  "'");

    RecordStore store(Target(cluster, PostgresCluster::kStation));
    const std::vector<RecordRow> rows{CardRow(Card("Acme KVR480 00 00", 1), "bench-2"),
                                      SaveRow(Card("Acme KVR480 00 00", 1), "bench-2")};
    const RecordStore::Answer stored = store.store(rows);
    ASSERT_EQ(stored.outcome, RecordStore::Outcome::Done) << stored.words.toStdString();
    QByteArray record;
    ASSERT_EQ(store.readRecord({}, record).outcome, RecordStore::Outcome::Done);
    EXPECT_EQ(ReadSessionRecord(record).cards.size(), 1u);

    // Nothing else: a station cannot change or remove what the line has recorded.
    test::PostgresCluster::Login station{PostgresCluster::kStation,
                                         PostgresCluster::kStationPassword};
    for (const char* sql :
         {"DELETE FROM qel_card_lines", "UPDATE qel_card_lines SET verdict = 'PASS'",
          "DROP TABLE qel_saves", "UPDATE qel_record_schema SET version = 2"}) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(cluster.query(sql, "postgres", station), std::runtime_error);
    }
    EXPECT_EQ(Rows(cluster, "qel_card_lines"), 1);
}

}  // namespace
}  // namespace qel::db

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
