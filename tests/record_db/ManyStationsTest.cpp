// The record of many stations in one PostgreSQL database: runners started as processes and
// the window program with its settings file, on the virtual bench, against a real server of
// the test's own (started, stopped and started again as an administrator would).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "DatabaseTarget.h"
#include "PostgresCluster.h"
#include "RecordRow.h"
#include "RecordStore.h"
#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::e2e {
namespace {

using test::PostgresCluster;

QString Address(const PostgresCluster& cluster, const char* user = PostgresCluster::kAdmin) {
    return QString::fromStdString(cluster.address(user));
}

// The environment of a station's program: its passwords only in the password file, its
// spool and settings in folders of the test.
QProcessEnvironment StationEnvironment(const PostgresCluster& cluster, const QString& state,
                                       const QString& config = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSFILE"), QString::fromStdString(cluster.passFile().string()));
    env.remove(QStringLiteral("PGPASSWORD"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    if (!config.isEmpty()) env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return env;
}

// The card lines of a session record: "epoch|reader|verdict", sorted, so that a file and
// the database can be compared whatever their time zones and order.
QStringList CsvCards(const QString& folder) {
    QStringList cards;
    for (const QString& line : RecordLines(FileContent(QDir(folder).filePath("TestSession.csv")))) {
        const QStringList fields = line.trimmed().split(u',');
        if (fields.size() < 4 || (fields[3] != "PASS" && fields[3] != "FAILED")) continue;
        cards << QStringLiteral("%1|%2|%3")
                     .arg(QDateTime::fromString(fields[0], Qt::ISODate).toSecsSinceEpoch())
                     .arg(fields[1], fields[3]);
    }
    cards.sort();
    return cards;
}

qsizetype CsvSaves(const QString& folder) {
    return RecordLines(FileContent(QDir(folder).filePath("TestSession.csv")))
        .filter(QStringLiteral(",SAVED,"))
        .size();
}

QStringList DatabaseCards(const PostgresCluster& cluster, const QString& reader = {}) {
    QStringList cards;
    const std::string where =
        reader.isEmpty() ? std::string() : " WHERE reader = '" + reader.toStdString() + "'";
    for (const auto& row : cluster.query(
             "SELECT extract(epoch FROM finished_at)::bigint || '|' || reader || '|' || verdict "
             "FROM qel_card_lines" +
             where)) {
        cards << QString::fromStdString(row[0]);
    }
    cards.sort();
    return cards;
}

int Count(const PostgresCluster& cluster, const char* table) {
    try {
        return std::stoi(cluster.query(std::string("SELECT count(*) FROM ") + table)[0][0]);
    } catch (const std::exception&) {
        return -1;  // no table yet
    }
}

QStringList CardsOf(const QStringList& cards, const QString& reader) {
    return cards.filter(u'|' + reader + u'|');
}

// The window program as the operator starts it, its hand picking `reader`.
class WindowProgram {
  public:
    WindowProgram(const QString& folder, QProcessEnvironment env, int reader) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QEL_BOX_ANSWERER));
        env.insert(QStringLiteral("QEL_PICK_READER"), QString::number(reader));
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder);
        process_.start(QStringLiteral(QEL_PROGRAM), {});
    }
    ~WindowProgram() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // SIGTERM, as the operator's session ends it; its exit status.
    int close() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(60000)) return -1;
        err_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // Waits for it to end of itself; its exit status.
    int end() {
        if (!process_.waitForFinished(60000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QString err() {
        err_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return err_;
    }
    QString out() {
        out_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        return out_;
    }

  private:
    QProcess process_;
    QString err_;
    QString out_;
};

void WriteSettings(const QString& config, const QByteArray& lines) {
    ASSERT_TRUE(QDir().mkpath(QDir(config).filePath(QStringLiteral("qelpcsctest"))));
    QFile settings(QDir(config).filePath(QStringLiteral("qelpcsctest/settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\n" + lines);
}

qsizetype SpoolFiles(const QString& state) {
    qsizetype files = 0;
    QDir spool(QDir(state).filePath(QStringLiteral("qel-bench/record-spool")));
    for (const QString& database : spool.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        files += QDir(spool.filePath(database)).entryList({"*.spool"}, QDir::Files).size();
    }
    return files;
}

// The tables made ahead, as an administrator makes them.
void MakeTables(const PostgresCluster& cluster) {
    cluster.query(db::RecordSchemaSql().toStdString());
}

// The stations' connections the server holds.
int Connections(const PostgresCluster& cluster) {
    return std::stoi(
        cluster.query("SELECT count(*) FROM pg_stat_activity "
                      "WHERE application_name = 'qel-bench'")[0][0]);
}

// A spool file left by a program that ended, in the folder kept for `address`'s database.
void LeaveSpool(const QString& state, const QString& address, const QList<QByteArray>& lines) {
    const QDir folder(QDir(state).filePath(QStringLiteral("qel-bench/record-spool/") +
                                           db::ReadDatabaseTarget(address).spoolName));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    QFile spool(folder.filePath(QStringLiteral("bench-9-1-0badc0de.spool")));
    ASSERT_TRUE(spool.open(QIODevice::WriteOnly));
    for (const QByteArray& line : lines) spool.write(line);
}

TEST(ManyStations, TwoRunnersAndTheWindowOnThreeReadersRecordEveryCardOnce) {
    PostgresCluster cluster;
    test::VirtualBench bench(4);
    QTemporaryDir shared;  // both runners' folder: one CSV for two testers
    QTemporaryDir windowFolder;
    QTemporaryDir state;
    QTemporaryDir config;
    const QProcessEnvironment env = StationEnvironment(cluster, state.path(), config.path());
    WriteSettings(config.path(), "RecordDatabase=\"" + Address(cluster).toUtf8() + "\"\n");

    // One runner saves its cards' results, the other does not: the saves go to their table.
    constexpr int kCards = 3;
    RunnerProcess saving({"--reader", ReaderName(0), "--cards", QString::number(kCards),
                          "--countdown", "1", "--record-db", Address(cluster)},
                         shared.path(), env);
    // The second takes the database from the settings file.
    RunnerProcess plain({"--reader", ReaderName(1), "--cards", QString::number(kCards),
                         "--countdown", "1", "--no-save"},
                        shared.path(), env);
    for (int card = 1; card <= kCards; ++card) {
        bench.insert(0);
        bench.insert(1);
        ASSERT_TRUE(saving.waitFor(
            "both readers' card lines", [&] { return CsvCards(shared.path()).size() == 2 * card; },
            60000))
            << saving.err().toStdString() << plain.err().toStdString();
        bench.remove(0);
        bench.remove(1);
    }
    EXPECT_EQ(saving.finish(), 0) << saving.err().toStdString();
    EXPECT_EQ(plain.finish(), 0) << plain.err().toStdString();

    bench.insert(2);
    WindowProgram window(windowFolder.path(), env, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CsvCards(windowFolder.path()).size() == 1; }, 60000))
        << window.err().toStdString();
    EXPECT_EQ(window.close(), 0) << window.err().toStdString();

    const QStringList runners = CsvCards(shared.path());
    const QStringList inWindow = CsvCards(windowFolder.path());
    ASSERT_EQ(runners.size(), 2 * kCards);
    QStringList expected = runners + inWindow;
    expected.sort();
    EXPECT_EQ(DatabaseCards(cluster), expected);
    for (int reader = 0; reader < 3; ++reader) {
        EXPECT_EQ(DatabaseCards(cluster, ReaderName(reader)).size(),
                  CardsOf(expected, ReaderName(reader)).size());
    }
    EXPECT_EQ(Count(cluster, "qel_saves"), CsvSaves(shared.path()));
    EXPECT_EQ(CsvSaves(shared.path()), kCards);
    // Every station names itself, and nothing waits in a spool.
    EXPECT_EQ(cluster.query("SELECT count(DISTINCT station) FROM qel_card_lines")[0][0], "1");
    EXPECT_EQ(SpoolFiles(state.path()), 0);
    // The window said nothing of the database: it was there all along.
    EXPECT_FALSE(window.err().contains(QStringLiteral("Record database")))
        << window.err().toStdString();
}

TEST(ManyStations, ADatabaseAwayForTwentySecondsLosesNoCardAndGetsNoneTwice) {
    PostgresCluster cluster;
    test::VirtualBench bench;
    QTemporaryDir folder;
    QTemporaryDir state;
    RunnerProcess runner({"--countdown", "1", "--no-save", "--record-db", Address(cluster)},
                         folder.path(), StationEnvironment(cluster, state.path()));
    const auto testCard = [&] {
        const qsizetype before = CsvCards(folder.path()).size();
        bench.insert(0);
        EXPECT_TRUE(runner.waitFor(
            "the card's line", [&] { return CsvCards(folder.path()).size() == before + 1; }, 30000))
            << runner.err().toStdString();
        bench.remove(0);
    };
    testCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count(cluster, "qel_card_lines") == 1; }, 20000));

    cluster.stop();
    const QDateTime stopped = QDateTime::currentDateTime();
    testCard();
    testCard();
    ASSERT_TRUE(runner.waitFor("the database's absence told",
                               [&] { return runner.err().contains(QStringLiteral(" away: ")); }));
    // The server is down for the twenty seconds an administrator's restart may take.
    ASSERT_TRUE(runner.waitFor(
        "twenty seconds", [&] { return stopped.msecsTo(QDateTime::currentDateTime()) >= 20000; },
        30000));
    cluster.start();
    testCard();
    ASSERT_TRUE(runner.waitFor(
        "the database's return told",
        [&] { return runner.err().contains(QStringLiteral(" back: ")); }, 20000))
        << runner.err().toStdString();
    runner.signal(SIGTERM);
    runner.finish();

    EXPECT_EQ(DatabaseCards(cluster), CsvCards(folder.path()));
    EXPECT_EQ(CsvCards(folder.path()).size(), 4);
    // Each told once, whatever the number of tries between.
    const QString err = runner.err();
    EXPECT_EQ(err.count(QStringLiteral(" away: ")), 1) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral(" back: ")), 1) << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("record database postgres on 127.0.0.1:%1 as postgres away: ")
                         .arg(cluster.port())))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QString::fromLatin1(PostgresCluster::kAdminPassword)));
}

TEST(ManyStations, LinesWaitingWhenTheRunnerIsKilledAreSentOnceAfterItsRestart) {
    PostgresCluster cluster;
    cluster.stop();
    test::VirtualBench bench;
    QTemporaryDir folder;
    QTemporaryDir state;
    const QProcessEnvironment env = StationEnvironment(cluster, state.path());
    const QStringList options{"--countdown", "1", "--no-save", "--record-db", Address(cluster)};
    {
        RunnerProcess killed(options, folder.path(), env);
        for (int card = 1; card <= 2; ++card) {
            bench.insert(0);
            ASSERT_TRUE(killed.waitFor(
                "the card's line", [&] { return CsvCards(folder.path()).size() == card; }, 30000))
                << killed.err().toStdString();
            bench.remove(0);
        }
        killed.signal(SIGKILL);
        killed.finish();
    }
    EXPECT_EQ(SpoolFiles(state.path()), 1);

    cluster.start();
    RunnerProcess again(QStringList{"--cards", "1"} + options, folder.path(), env);
    bench.insert(0);
    EXPECT_EQ(again.finish(30000), 0) << again.err().toStdString();

    EXPECT_EQ(CsvCards(folder.path()).size(), 3);
    EXPECT_EQ(DatabaseCards(cluster), CsvCards(folder.path()));
    EXPECT_EQ(SpoolFiles(state.path()), 0);
}

TEST(ManyStations, ADatabaseThatCannotBeUsedIsToldAndTestingGoesOnWithTheRecordFile) {
    PostgresCluster cluster;
    test::VirtualBench bench;
    bench.insert(0);
    // A database set up by a newer program.
    cluster.query("CREATE DATABASE newer");
    cluster.query(
        "CREATE TABLE qel_record_schema (version integer NOT NULL); "
        "INSERT INTO qel_record_schema VALUES (2)",
        "newer");
    const struct {
        const char* name;
        QString address;
        QString password;  // PGPASSWORD, which libpq prefers to nothing
        QString told;
    } rows[] = {
        {"wrong password", Address(cluster, PostgresCluster::kStation), QStringLiteral("wrong"),
         QStringLiteral("password authentication failed for user \"station\"")},
        {"unknown host",
         QStringLiteral("host=no-such-station-database.invalid dbname=bench"),
         {},
         QStringLiteral("no-such-station-database.invalid")},
        {"newer schema",
         QString::fromStdString(cluster.address(PostgresCluster::kAdmin, "newer")),
         {},
         QStringLiteral("refused: its record tables are of version 2, newer than this "
                        "program's 1")},
        // Nothing can be sent, and that is what is told: never "back".
        {"no tables, none may be made",
         QString::fromStdString(cluster.address(PostgresCluster::kStation, "bare")),
         {},
         QStringLiteral("refused: the record's tables are missing and could not be made "
                        "(ERROR:  permission denied for schema public)")},
    };
    cluster.query("CREATE DATABASE bare");
    cluster.query(std::string("CREATE ROLE station LOGIN PASSWORD '") +
                  PostgresCluster::kStationPassword + "'");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        QTemporaryDir state;
        QProcessEnvironment env = StationEnvironment(cluster, state.path());
        if (!row.password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), row.password);
        RunnerProcess runner(
            {"--cards", "1", "--countdown", "1", "--no-save", "--record-db", row.address},
            folder.path(), env);
        EXPECT_EQ(runner.finish(30000), 0) << runner.err().toStdString();
        EXPECT_EQ(CsvCards(folder.path()).size(), 1);
        const QString err = runner.err();
        EXPECT_TRUE(err.contains(row.told)) << err.toStdString();
        EXPECT_EQ(err.count(QStringLiteral("record database ")), 1) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral(" back: "))) << err.toStdString();
        // The line waits for the database, and the operator is told where.
        EXPECT_TRUE(err.contains(QStringLiteral("1 record lines wait in "))) << err.toStdString();
        EXPECT_FALSE(err.contains(row.password.isEmpty() ? QStringLiteral("\x01") : row.password));
    }
    EXPECT_EQ(cluster.query("SELECT count(*) FROM pg_tables WHERE tablename = 'qel_card_lines'",
                            "newer")[0][0],
              "0");
}

// The window's news of the database come however soon the database answers: a login refused
// after a moment's exchange, or at once where nothing listens (told before the window is up).
TEST(ManyStations, TheWindowTellsOfADatabaseAwayInABoxAndRecordsTheCardInItsFile) {
    PostgresCluster cluster;
    test::VirtualBench bench;
    cluster.query(std::string("CREATE ROLE station LOGIN PASSWORD '") +
                  PostgresCluster::kStationPassword + "'");
    const struct {
        const char* name;
        QString address;
        QString description;
        QString told;
    } rows[] = {
        {"wrong password", Address(cluster, PostgresCluster::kStation),
         QStringLiteral("postgres on 127.0.0.1:%1 as station").arg(cluster.port()),
         QStringLiteral("password authentication failed for user \"station\"")},
        {"nothing listens", QStringLiteral("host=127.0.0.1 port=1 dbname=bench user=station"),
         QStringLiteral("bench on 127.0.0.1:1 as station"), QStringLiteral("Connection refused")},
    };
    bench.insert(0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        QTemporaryDir state;
        QTemporaryDir config;
        QProcessEnvironment env = StationEnvironment(cluster, state.path(), config.path());
        env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("wrong"));
        WriteSettings(config.path(), "RecordDatabase=\"" + row.address.toUtf8() + "\"\n");
        WindowProgram window(folder.path(), env, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return CsvCards(folder.path()).size() == 1; }, 60000))
            << window.err().toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.err().contains(QStringLiteral("Record database ")); }, 20000))
            << window.err().toStdString();
        EXPECT_EQ(window.close(), 0);
        const QString err = window.err();
        EXPECT_TRUE(err.contains(QStringLiteral("notice box [QelPcScTest] Record database %1 is "
                                                "away: ")
                                     .arg(row.description)))
            << err.toStdString();
        EXPECT_TRUE(err.contains(row.told)) << err.toStdString();
        EXPECT_EQ(err.count(QStringLiteral("Record database ")), 1) << err.toStdString();
        EXPECT_EQ(SpoolFiles(state.path()), 1);  // the card's line waits for the database
        // Said at the end, as the runner says it.
        EXPECT_TRUE(err.contains(
            QStringLiteral("QelPcScTest: 1 record lines wait in %1")
                .arg(QDir(state.path()).filePath(QStringLiteral("qel-bench/record-spool/")))))
            << err.toStdString();
    }
}

// A server that hangs (its processes stopped, as on a host that hangs or behind a network
// that drops packets) holds up no end: SIGTERM ends a runner of one reader, the last of
// --cards one of two, each within a couple of seconds. The lines wait and go later.
TEST(ManyStations, AHungDatabaseHoldsUpNoEndAndItsLinesGoLater) {
    PostgresCluster cluster;
    MakeTables(cluster);
    test::VirtualBench bench(4);
    QTemporaryDir folder;
    QTemporaryDir pairFolder;
    QTemporaryDir state;
    const QProcessEnvironment env = StationEnvironment(cluster, state.path());
    const QStringList options{"--countdown", "1", "--no-save", "--record-db", Address(cluster)};
    RunnerProcess one(QStringList{"--reader", ReaderName(0)} + options, folder.path(), env);
    RunnerProcess pair(
        QStringList{"--reader", ReaderName(1), "--reader", ReaderName(2), "--cards", "1"} + options,
        pairFolder.path(), env);
    // Each station is connected and waits for a line when the server stops answering.
    ASSERT_TRUE(one.waitFor("three connections", [&] { return Connections(cluster) == 3; }))
        << one.err().toStdString() << pair.err().toStdString();
    cluster.freeze();
    for (int reader = 0; reader < 3; ++reader) bench.insert(reader);

    // Each card's line ends with that.
    ASSERT_TRUE(pair.waitFor(
        "both card lines", [&] { return pair.out().count(QStringLiteral("(not saved)")) == 2; },
        30000))
        << pair.err().toStdString();
    QElapsedTimer sinceLastCard;
    sinceLastCard.start();
    EXPECT_EQ(pair.finish(4000), 0) << pair.err().toStdString();
    std::printf("--cards 1 of two readers, last card to end: %lld ms\n",
                static_cast<long long>(sinceLastCard.elapsed()));

    ASSERT_TRUE(one.waitFor(
        "the card's line", [&] { return CsvCards(folder.path()).size() == 1; }, 30000))
        << one.err().toStdString();
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    one.signal(SIGTERM);
    EXPECT_EQ(one.finish(4000), 0) << one.err().toStdString();
    std::printf("SIGTERM to end: %lld ms\n", static_cast<long long>(sinceSignal.elapsed()));

    // Each says what waits, after its summary.
    for (RunnerProcess* runner : {&one, &pair}) {
        const QString err = runner->err();
        EXPECT_TRUE(runner->out().contains(QStringLiteral("yield %")))
            << runner->out().toStdString();
        // A runner that ends late takes over the files of those that ended before it.
        EXPECT_TRUE(err.contains(QRegularExpression(QStringLiteral("[1-3] record lines wait in "))))
            << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral(" away: "))) << err.toStdString();
    }
    EXPECT_EQ(SpoolFiles(state.path()), 3);

    cluster.thaw();
    for (int reader = 0; reader < 3; ++reader) bench.remove(reader);
    RunnerProcess again(QStringList{"--reader", ReaderName(0), "--cards", "1"} + options,
                        folder.path(), env);
    bench.insert(0);
    EXPECT_EQ(again.finish(30000), 0) << again.err().toStdString();
    EXPECT_EQ(Count(cluster, "qel_card_lines"), 4);
    EXPECT_EQ(SpoolFiles(state.path()), 0);
}

// Lines the database refuses for their content (a time that does not read, a constraint of
// its own) are set aside, said once, and hold up none of the station's other lines.
TEST(ManyStations, ALineTheDatabaseRefusesIsSetAsideAndTheOthersGoOn) {
    PostgresCluster cluster;
    MakeTables(cluster);
    cluster.query(
        "ALTER TABLE qel_card_lines ADD CONSTRAINT no_lines_of CHECK (station <> 'bench-x')");
    test::VirtualBench bench;
    QTemporaryDir folder;
    QTemporaryDir state;
    CardOutcome card;
    card.finishedAt = QDateTime::currentDateTime();
    card.reader = QStringLiteral("Hand Reader 00 00");
    card.verdict = Verdict::Pass;
    db::RecordRow badTime = db::CardRow(card, QStringLiteral("bench-9"));
    badTime.fields[0] = QStringLiteral("yesterday at noon-ish");
    LeaveSpool(state.path(), Address(cluster),
               {db::SpoolLine(badTime), db::SpoolLine(db::CardRow(card, QStringLiteral("bench-x"))),
                db::SpoolLine(db::CardRow(card, QStringLiteral("bench-9")))});

    bench.insert(0);
    RunnerProcess runner(
        {"--cards", "1", "--countdown", "1", "--no-save", "--record-db", Address(cluster)},
        folder.path(), StationEnvironment(cluster, state.path()));
    EXPECT_EQ(runner.finish(30000), 0) << runner.err().toStdString();

    const QString err = runner.err();
    const QString setAside =
        QDir(state.path())
            .filePath(QStringLiteral("qel-bench/record-spool/%1/refused.jsonl")
                          .arg(db::ReadDatabaseTarget(Address(cluster)).spoolName));
    EXPECT_EQ(err.count(QStringLiteral(" refused a line: ")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("it is set aside in %1").arg(setAside)))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral(" away: "))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("record lines wait"))) << err.toStdString();
    // The good line of the old spool and the runner's card.
    EXPECT_EQ(cluster.query("SELECT count(*) FROM qel_card_lines WHERE station = 'bench-9'")[0][0],
              "1");
    EXPECT_EQ(DatabaseCards(cluster, ReaderName(0)), CsvCards(folder.path()));
    const QStringList refused =
        QString::fromUtf8(FileContent(setAside)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(refused.size(), 2) << FileContent(setAside).toStdString();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("yesterday at noon-ish")));
    EXPECT_TRUE(refused[0].contains(QStringLiteral("\"refused\":\"ERROR:")));
    EXPECT_TRUE(refused[1].contains(QStringLiteral("no_lines_of"))) << refused[1].toStdString();
    EXPECT_EQ(SpoolFiles(state.path()), 0);
}

// Killed right after its record file holds a card's line (the line written, flushed and its
// file closed), a runner has the line in its spool already: the next run sends it.
TEST(ManyStations, ARunnerKilledAfterItsRecordLineLosesNoLineForTheDatabase) {
    PostgresCluster cluster;
    test::VirtualBench bench;
    QTemporaryDir folder;
    QTemporaryDir state;
    const QProcessEnvironment env = StationEnvironment(cluster, state.path());
    const QStringList options{"--countdown", "1", "--no-save", "--record-db", Address(cluster)};
    {
        Launch launch;
        launch.environment = env;
        // SIGKILL as the runner closes the record file: at its first line's close.
        launch.wrapper = QStringList{"strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     "/dev/null",
                                     "-P",
                                     QDir(folder.path()).filePath("TestSession.csv"),
                                     "-e",
                                     "trace=close",
                                     "-e",
                                     "inject=close:signal=KILL:when=1"};
        RunnerProcess killed(options, folder.path(), launch);
        bench.insert(0);
        (void)killed.finish(30000);
        // Gone before it could show the card's line.
        EXPECT_EQ(CardLines(killed.outLines()).size(), 0) << killed.out().toStdString();
    }
    ASSERT_EQ(CsvCards(folder.path()).size(), 1);

    // The card stays in and is the next run's card: pulled while pcscd still resets it for
    // the killed client, the virtual reader would not see the next one.
    RunnerProcess again(QStringList{"--cards", "1"} + options, folder.path(), env);
    EXPECT_EQ(again.finish(30000), 0) << again.err().toStdString();
    EXPECT_EQ(CsvCards(folder.path()).size(), 2);
    EXPECT_EQ(DatabaseCards(cluster), CsvCards(folder.path()));
}

// A database that takes logins over TLS only: the address's sslmode decides, as with psql.
TEST(ManyStations, TheAddressAsksForTlsAndADatabaseThatWantsItGetsIt) {
    PostgresCluster cluster;
    cluster.requireTls();
    test::VirtualBench bench;
    bench.insert(0);
    const struct {
        const char* sslmode;
        int cardsInDatabase;
        QString told;
    } rows[] = {
        {"require", 1, {}},
        {"disable", 0, QStringLiteral("no encryption")},
        // The server's certificate is its own: a station that checks it refuses to send.
        {"verify-full", 0, QStringLiteral("root certificate file")},
    };
    int stored = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sslmode);
        QTemporaryDir folder;
        QTemporaryDir state;
        QProcessEnvironment env = StationEnvironment(cluster, state.path());
        env.insert(QStringLiteral("HOME"), state.path());  // no ~/.postgresql of the machine's
        RunnerProcess runner(
            {"--cards", "1", "--countdown", "1", "--no-save", "--record-db",
             Address(cluster) + QStringLiteral(" sslmode=") + QLatin1String(row.sslmode)},
            folder.path(), env);
        EXPECT_EQ(runner.finish(30000), 0) << runner.err().toStdString();
        stored += row.cardsInDatabase;
        EXPECT_EQ(Count(cluster, "qel_card_lines"), stored);
        if (row.told.isEmpty()) {
            EXPECT_FALSE(runner.err().contains(QStringLiteral("record database")))
                << runner.err().toStdString();
        } else {
            EXPECT_TRUE(runner.err().contains(QStringLiteral(" away: ")))
                << runner.err().toStdString();
            EXPECT_TRUE(runner.err().contains(row.told)) << runner.err().toStdString();
        }
    }
}

// The spool folder of the database at `address`, as the programs with this state make it.
QString SpoolFolder(const QString& state, const QString& address) {
    return QDir(state).filePath(QStringLiteral("qel-bench/record-spool/") +
                                db::ReadDatabaseTarget(address).spoolName);
}

// A spool file left by a program that ended before it sent it, as the next one finds it.
void LeaveSpoolFile(const QString& folder, const QString& name, const QByteArray& lines) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(lines), lines.size());
}

QByteArray CardSpoolLine(const QString& reader) {
    CardOutcome card;
    card.finishedAt = QDateTime::currentDateTime();
    card.reader = reader;
    card.verdict = Verdict::Pass;
    return db::SpoolLine(db::CardRow(card, QStringLiteral("bench-9")));
}

// Lets the runner say `news` of its first try and try once more, then ends it as Ctrl-C does:
// what it has to say once it has said by then, and what it would repeat it has said twice.
::testing::AssertionResult EndAfterTheNextTry(RunnerProcess& runner, const QString& news) {
    ::testing::AssertionResult told =
        runner.waitFor("the first try's news", [&] { return runner.err().contains(news); });
    if (!told) return told;
    // The next try comes two seconds later.
    const QDateTime first = QDateTime::currentDateTime();
    ::testing::AssertionResult tried = runner.waitFor(
        "the next try", [&] { return first.msecsTo(QDateTime::currentDateTime()) >= 2500; });
    runner.signal(SIGTERM);
    return tried;
}

// libpq passes over a password file that others may read, and says so itself, bare, at
// every connection: every two seconds while the database is therefore away. What the
// server says beside its answers it prints bare too.
TEST(ManyStations, APasswordFileOpenToOthersIsToldOnceAndTheServersWarningsAsTheRunnersOwn) {
    PostgresCluster cluster;
    test::VirtualBench bench;
    QTemporaryDir folder;
    QTemporaryDir state;
    const QString passFile = QDir(state.path()).filePath(QStringLiteral("pgpass"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(cluster.passFile().string()), passFile));
    ASSERT_EQ(::chmod(QFile::encodeName(passFile).constData(), 0644), 0);
    QProcessEnvironment env = StationEnvironment(cluster, state.path());
    env.insert(QStringLiteral("PGPASSFILE"), passFile);
    const QStringList options{"--countdown", "1", "--no-save", "--record-db", Address(cluster)};
    const QString name = QStringLiteral("record database postgres on 127.0.0.1:%1 as postgres: ")
                             .arg(cluster.port());
    {
        RunnerProcess runner(options, folder.path(), env);
        ASSERT_TRUE(EndAfterTheNextTry(runner, QStringLiteral("the password file")));
        runner.finish();
        const QString err = runner.err();
        EXPECT_EQ(err.count(QStringLiteral("password file")), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("qel-bench-run: ") + name +
                                   QStringLiteral("the password file %1 is open to others (mode "
                                                  "0644) and is not read; chmod 600")
                                       .arg(passFile)))
            << err.toStdString();
    }

    // The file made the user's own; the tables warn of each card line, and a line with a
    // NUL in its reader's name, left by a program killed, waits in the spool.
    ASSERT_EQ(::chmod(QFile::encodeName(passFile).constData(), 0600), 0);
    cluster.query(db::RecordSchemaSql().toStdString());
    cluster.query(
        "CREATE FUNCTION warn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE WARNING 'the database''s disk is nearly full'; RETURN NEW; END $$; "
        "CREATE TRIGGER warn BEFORE INSERT ON qel_card_lines FOR EACH ROW EXECUTE FUNCTION warn()");
    LeaveSpoolFile(SpoolFolder(state.path(), Address(cluster)), "killed-1-00000000.spool",
                   CardSpoolLine(QStringLiteral("Acme\u0000 KVR480 00 00")));
    RunnerProcess runner(QStringList{"--cards", "1"} + options, folder.path(), env);
    bench.insert(0);
    EXPECT_EQ(runner.finish(30000), 0) << runner.err().toStdString();
    const QString err = runner.err();
    EXPECT_EQ(err.count(QStringLiteral("qel-bench-run: ") + name +
                        QStringLiteral("WARNING: the database's disk is nearly full\n")),
              2)
        << err.toStdString();
    EXPECT_FALSE(err.contains(
        QRegularExpression(QStringLiteral("^WARNING"), QRegularExpression::MultilineOption)))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("password file"))) << err.toStdString();
    // The reader's name whole, the NUL as the database can hold it.
    EXPECT_EQ(cluster.query("SELECT reader FROM qel_card_lines WHERE station = 'bench-9'"),
              (std::vector<std::vector<std::string>>{{"Acme\xEF\xBF\xBD KVR480 00 00"}}));
}

// A database nobody answers for: the lines wait in the spool.
const QString kNobodyThere = QStringLiteral("host=127.0.0.1 port=1 dbname=bench user=station");

// Whether a running program holds the spool file (it sends its lines).
bool Held(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

qsizetype SpoolLines(const QString& folder) {
    qsizetype lines = 0;
    for (const QString& name : QDir(folder).entryList({"*.spool"}, QDir::Files)) {
        lines += FileContent(QDir(folder).filePath(name)).count('\n');
    }
    return lines;
}

// Each reader's child spools its own lines; one that ends leaves its file, and a child still
// running takes it over. What waits is the run's news, told once when all have ended.
TEST(ManyStations, ARunOfTwoReadersTellsOnceAndTrulyHowManyLinesWait) {
    test::VirtualBench bench(2);
    QTemporaryDir folder;
    QTemporaryDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    const QString spool = SpoolFolder(state.path(), kNobodyThere);
    RunnerProcess runner({"--reader", ReaderName(0), "--reader", ReaderName(1), "--cards", "1",
                          "--countdown", "1", "--no-save", "--record-db", kNobodyThere},
                         folder.path(), env);
    bench.insert(0);
    ASSERT_TRUE(runner.waitFor("the first reader's file taken over by the second", [&] {
        const QStringList files = QDir(spool).entryList({"*.spool"}, QDir::Files);
        return ChildrenOf(runner.pid()).size() == 1 && files.size() == 1 &&
               Held(QDir(spool).filePath(files[0]));
    })) << runner.err().toStdString();
    bench.insert(1);
    EXPECT_EQ(runner.finish(30000), 0) << runner.err().toStdString();
    const QString err = runner.err();
    EXPECT_EQ(SpoolLines(spool), 2);
    EXPECT_EQ(err.count(QStringLiteral("record lines wait")), 1) << err.toStdString();
    EXPECT_TRUE(err.split(u'\n').contains(
        QStringLiteral("qel-bench-run: 2 record lines wait in %1 for bench on 127.0.0.1:1 as "
                       "station; the next run sends them")
            .arg(spool)))
        << err.toStdString();
}

// What a program finds in the spool that it cannot send, and a spool it cannot make, is
// told once, whatever the number of tries.
TEST(ManyStations, TheSpoolsTroublesAreToldOnceEach) {
    test::VirtualBench bench;
    QTemporaryDir folder;
    QTemporaryDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    const QString spool = SpoolFolder(state.path(), kNobodyThere);
    // Left by a program killed: a line whole, one cut off before its end and mended by hand,
    // and one of another program's format; and a file another user left.
    const QString damaged = QDir(spool).filePath(QStringLiteral("killed-1-00000000.spool"));
    LeaveSpoolFile(spool, "killed-1-00000000.spool",
                   CardSpoolLine(QStringLiteral("Acme KVR480 00 00")) +
                       "{\"id\":\"0123456789abcdef0123456789abcdef\",\"ki\n"
                       "id,kind,station\n");
    const QString foreign = QDir(spool).filePath(QStringLiteral("other-2-00000000.spool"));
    LeaveSpoolFile(spool, "other-2-00000000.spool",
                   CardSpoolLine(QStringLiteral("Acme KVR480 00 01")));
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0), 0);
    {
        Launch launch;
        launch.environment = env;
        launch.modesBindRoot = true;
        RunnerProcess runner({"--countdown", "1", "--no-save", "--record-db", kNobodyThere},
                             folder.path(), launch);
        ASSERT_TRUE(EndAfterTheNextTry(runner, QStringLiteral("do not read")));
        EXPECT_EQ(runner.finish(), 0);
        const QString err = runner.err();
        const QString name =
            QStringLiteral("qel-bench-run: record database bench on 127.0.0.1:1 as station: ");
        EXPECT_EQ(
            err.count(name + QStringLiteral("2 lines of the spool file %1 do not read and are "
                                            "passed over\n")
                                 .arg(damaged)),
            1)
            << err.toStdString();
        EXPECT_EQ(err.count(name + QStringLiteral("cannot take over the spool file %1 (Permission "
                                                  "denied); its lines are not sent\n")
                                       .arg(foreign)),
                  1)
            << err.toStdString();
        // The line that reads waits; the runner cannot count the other user's.
        EXPECT_TRUE(err.contains(QStringLiteral("qel-bench-run: 1 record lines wait in ")))
            << err.toStdString();
    }

    // The spool's place read-only: each line not kept, said once with the system's reason.
    QTemporaryDir readOnly;
    Launch launch;
    launch.environment = env;
    launch.environment.insert(QStringLiteral("XDG_STATE_HOME"), readOnly.path());
    launch.readOnlyFolder = readOnly.path();
    RunnerProcess runner(
        {"--cards", "2", "--countdown", "1", "--no-save", "--record-db", kNobodyThere},
        folder.path(), launch);
    for (int card = 1; card <= 2; ++card) {
        bench.insert(0);
        ASSERT_TRUE(runner.waitFor(
            "the card's line", [&] { return CsvCards(folder.path()).size() == card; }, 30000))
            << runner.err().toStdString();
        bench.remove(0);
    }
    EXPECT_EQ(runner.finish(30000), 2) << runner.err().toStdString();
    const QString err = runner.err();
    EXPECT_EQ(
        err.count(QStringLiteral("qel-bench-run: record line NOT kept for the database: "
                                 "cannot make the folder %1/qel-bench (%2)\n")
                      .arg(readOnly.path(), geteuid() == 0 ? QStringLiteral("Read-only file system")
                                                           : QStringLiteral("Permission denied"))),
        1)
        << err.toStdString();
}

// The report as a process; all it prints, stdout and stderr together.
int RunReport(const QStringList& arguments, QString& output) {
    QProcess report;
    report.setProcessChannelMode(QProcess::MergedChannels);
    report.start(QStringLiteral(QEL_BENCH_REPORT_PATH), arguments);
    if (!report.waitForFinished(30000)) return -1;
    output = QString::fromLocal8Bit(report.readAll());
    return report.exitStatus() == QProcess::NormalExit ? report.exitCode() : -1;
}

// Every way libpq finds an address unreadable, and the ways a password hides in one, each
// with a password that no program may show: the runner (its option and the settings
// file), the report and the window. libpq's own messages quote the part they could not
// read, which is often the password's percent-encoding.
TEST(ManyStations, NoProgramShowsThePasswordOfAnAddressItRefuses) {
    QTemporaryDir folder;
    QTemporaryDir config;
    const QString holds = QStringLiteral("holds a password: give it in ~/.pgpass");
    // Every password holds "CrEt3"; no output may.
    const struct {
        const char* name;
        QString address;
        QString told;
    } rows[] = {
        {"bad percent-encoding", "postgresql://station:Se%zzCrEt3@127.0.0.1/bench", holds},
        {"%00", "postgresql://station:Se%00CrEt3@127.0.0.1/bench", holds},
        {"unclosed [", "postgresql://station:SeCrEt3@[::1/bench",
         "looking for matching \"]\" in IPv6 host address in URI: "
         "\"postgresql://station:***@[::1/bench\""},
        {"empty []", "postgresql://station:SeCrEt3@[]/bench", "may not be empty"},
        {"character after ]", "postgresql://station:SeCrEt3@[::1]x/bench",
         "unexpected character \"x\""},
        {"bad port", "postgresql://station:SeCrEt3@127.0.0.1:54x32/bench", holds},
        {"bad port, no password", "postgresql://station@127.0.0.1:54x32/bench",
         "port \"54x32\" is not a port number"},
        {"unknown parameter", "postgresql://station:SeCrEt3@127.0.0.1/bench?nosuch=1",
         "invalid URI query parameter: \"nosuch\""},
        {"parameter without =", "postgresql://station:SeCrEt3@127.0.0.1/bench?sslmode",
         "missing key/value separator"},
        {"parameter with two =", "postgresql://station:SeCrEt3@127.0.0.1/bench?sslmode=a=b",
         "extra key/value separator"},
        {"password parameter", "postgresql://station@127.0.0.1/bench?password=Se%zzCrEt3", holds},
        {"encoded password parameter", "postgresql://station@127.0.0.1/bench?p%61ssword=SeCrEt3",
         holds},
        {"unencoded / ? @ in password", "postgresql://station:Se/?@CrEt3@127.0.0.1/bench", holds},
        {"unknown keyword", "host=127.0.0.1 nosuch=1 password=SeCrEt3",
         "invalid connection option \"nosuch\""},
        {"keyword without =", "host=127.0.0.1 password SeCrEt3",
         "missing \"=\" after \"password\""},
        {"unquoted space", "host=127.0.0.1 password=Se CrEt3", holds},
        {"unterminated quote", "host=127.0.0.1 password='SeCrEt3", holds},
        {"key's password", "host=127.0.0.1 sslpassword=SeCrEt3", holds},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto shows = [&row](const QString& output, const QString& where) {
            EXPECT_TRUE(output.contains(where) && output.contains(row.told))
                << output.toStdString();
            EXPECT_FALSE(output.contains(QStringLiteral("CrEt3"))) << output.toStdString();
        };
        WriteSettings(config.path(), {});
        {
            RunnerProcess runner({"--record-db", row.address}, folder.path(), env);
            EXPECT_EQ(runner.finish(), 2);
            shows(runner.out() + runner.err(), QStringLiteral("--record-db: "));
        }
        QString report;
        EXPECT_EQ(RunReport({"--record-db", row.address}, report), 2);
        shows(report, QStringLiteral("--record-db: "));

        WriteSettings(config.path(), "RecordDatabase=\"" + row.address.toUtf8() + "\"\n");
        const QString setting =
            QStringLiteral("RecordDatabase in %1/qelpcsctest/settings.ini: ").arg(config.path());
        {
            RunnerProcess runner({}, folder.path(), env);
            EXPECT_EQ(runner.finish(), 2);
            shows(runner.out() + runner.err(), setting);
        }
        WindowProgram window(folder.path(), env, 0);
        EXPECT_EQ(window.end(), 2);
        const QString shown = window.err() + window.out();
        shows(shown, setting);
        // On stderr and in the box the operator reads.
        EXPECT_EQ(shown.count(setting), 2) << shown.toStdString();
    }
}

}  // namespace
}  // namespace qel::e2e
