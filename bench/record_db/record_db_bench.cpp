// The record's database under load, against a PostgreSQL server of its own that keeps its
// durability (fsync and synchronous commit on, as a shared server would run).
//
// First, card lines per second that one database takes from sixteen stations sending at
// once: each station a process with the program's own sink (every line flushed to the spool
// file, a worker thread sending what waits in one transaction), against the same lines sent
// by as many processes with plain libpq, one autocommitted INSERT a line, as a client
// written without thought of the server would. Rounds alternate on the same server, its
// tables emptied between them, and each round is checked to hold every line once.
//
// Then what the database adds to a runner process per card on the virtual bench: a fresh
// runner for each card, with and without --record-db, alternating, timed from start to exit,
// beside the card's own script seconds. Nothing is judged; the medians and ratios are printed.
//
// The stations are this program again, started with the hidden option --sender.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CardReport.h"
#include "PostgresCluster.h"
#include "RawScript.h"
#include "RecordDatabase.h"
#include "RecordRow.h"
#include "RecordStore.h"
#include "VirtualBench.h"

namespace {

using qel::test::PostgresCluster;

struct Options {
    int rounds = 3;
    int senders = 16;
    int lines = 300;  // card lines per sender
    int cards = 2;    // runner processes per round, with the database and without
    QString runner = QStringLiteral(QEL_BENCH_RUN_PATH);
    // A sender's own options.
    QString sender;  // "sink" or "plain"
    QString address;
    QString spool;
    int index = 0;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--rounds") options.rounds = std::atoi(value);
        if (name == "--senders") options.senders = std::atoi(value);
        if (name == "--lines") options.lines = std::atoi(value);
        if (name == "--cards") options.cards = std::atoi(value);
        if (name == "--runner") options.runner = QString::fromLocal8Bit(value);
        if (name == "--sender") options.sender = QString::fromLocal8Bit(value);
        if (name == "--address") options.address = QString::fromLocal8Bit(value);
        if (name == "--spool") options.spool = QString::fromLocal8Bit(value);
        if (name == "--index") options.index = std::atoi(value);
    }
    return options;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "record_db_bench: %s\n", why.c_str());
    std::exit(1);
}

// A line of its own for every sender and number: each sender a reader, each line a second
// later, one card in ten failed.
qel::CardOutcome MadeUpCard(int sender, int line) {
    qel::CardOutcome card;
    card.finishedAt = QDateTime(QDate(2026, 11, 2), QTime(7, 30)).addSecs(line);
    card.reader = QStringLiteral("Acme KVR480 %1 00").arg(sender, 2, 10, QLatin1Char('0'));
    card.atr = QByteArray::fromHex("3BDA18FF81B1FE751F030031F573C78A40009000B0");
    card.seconds = 0.35 + (line % 41) / 1000.0;
    card.secondsText = QString::number(card.seconds, 'f', 4);
    card.commandsSent = 202;
    card.verdict = line % 10 == 3 ? qel::Verdict::Failed : qel::Verdict::Pass;
    if (card.verdict == qel::Verdict::Failed) {
        card.firstFailure = QStringLiteral("status 69 82");
        card.failedCommand = QStringLiteral("VerifyPIN");
        card.responsesNot9000 = 1;
    }
    card.commandTimes = qel::CommandTimes{150 + line % 30, 420 + line % 90, 1800 + line % 700};
    card.ending = qel::CardEnding::Completed;
    card.rounds = 1;
    return card;
}

// Tells the bench that this sender is ready, then waits for the word to send.
void AwaitGo() {
    std::puts("ready");
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof go, stdin)) Fail("no word to send");
}

// Every line through the sink, as a runner's cards go: the spool, then the worker's batches.
void SendThroughSink(const Options& options, const std::vector<qel::CardOutcome>& cards) {
    const qel::db::DatabaseTarget target = qel::db::ReadDatabaseTarget(options.address);
    if (!target.usable()) Fail(target.error.toStdString());
    qel::db::RecordDatabase database(target, options.spool);
    AwaitGo();
    QElapsedTimer clock;
    clock.start();
    for (const qel::CardOutcome& card : cards) database.addCard(card);
    // What the caller's thread spent: each line flushed to the disk before addCard returns.
    const double appended = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const std::size_t waiting = database.finish();
    if (waiting != 0) Fail(std::to_string(waiting) + " lines still wait in the spool");
    std::printf("appended %.6f\n", appended);
}

// Every line as its own INSERT, committed on its own.
void SendPlain(const Options& options, const std::vector<qel::CardOutcome>& cards) {
    static constexpr const char* kInsert =
        "INSERT INTO qel_card_lines (id, station, finished_at, reader, atr, verdict, seconds, "
        "commands, first_failure, at_command, responses_not_9000, result_file, verdict_mode, "
        "note, atr_well_formed, protocols, historical_bytes, command_median_us, command_p95_us, "
        "command_max_us) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, "
        "$15, $16, $17, $18, $19, $20)";
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
        PQconnectdb(options.address.toUtf8().constData()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) Fail(PQerrorMessage(connection.get()));
    AwaitGo();
    const QString station = QSysInfo::machineHostName();
    for (const qel::CardOutcome& card : cards) {
        const qel::db::RecordRow row = qel::db::CardRow(card, station);
        std::vector<QByteArray> texts{row.id.toUtf8(), row.station.toUtf8()};
        for (const QString& field : row.fields) texts.push_back(field.toUtf8());
        std::vector<const char*> values;
        // An empty field is NULL, as the sink sends it: "" is no number.
        for (const QByteArray& text : texts)
            values.push_back(text.isEmpty() ? nullptr : text.data());
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexecParams(connection.get(), kInsert, static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0),
            &PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            Fail(PQresultErrorMessage(result.get()));
    }
}

// One station: its lines made up and its connection on its way before the word to send.
int RunSender(const Options& options) {
    std::vector<qel::CardOutcome> cards;
    for (int line = 0; line < options.lines; ++line)
        cards.push_back(MadeUpCard(options.index, line));
    if (options.sender == QStringLiteral("sink")) {
        SendThroughSink(options, cards);
    } else if (options.sender == QStringLiteral("plain")) {
        SendPlain(options, cards);
    } else {
        Fail("no such sender: " + options.sender.toStdString());
    }
    return 0;
}

struct SendTimes {
    double seconds = 0;   // from the release until the last sender has exited
    double appended = 0;  // the slowest sink's time in addCard, its lines kept in the spool
};

// All senders started and connected, then released at once. Sixteen logins at once take the server
// most of a second here, which a station pays once a run: it is left out of the lines' time.
SendTimes SendRound(const Options& options, const PostgresCluster& cluster, const char* kind,
                    int round, const QString& address, const QString& spool) {
    // A name of the round's own, so that the sessions of the last round, maybe not yet gone,
    // are not counted.
    const QString name = QStringLiteral("record-bench-%1-%2").arg(QLatin1String(kind)).arg(round);
    std::vector<std::unique_ptr<QProcess>> senders;
    for (int i = 0; i < options.senders; ++i) {
        auto sender = std::make_unique<QProcess>();
        sender->start(
            QCoreApplication::applicationFilePath(),
            {"--sender", kind, "--address", address + " application_name=" + name, "--spool", spool,
             "--index", QString::number(i), "--lines", QString::number(options.lines)});
        senders.push_back(std::move(sender));
    }
    for (const auto& sender : senders) {
        while (!sender->canReadLine()) {
            if (!sender->waitForReadyRead(30000)) {
                Fail(std::string("a sender did not start: ") +
                     sender->readAllStandardError().constData());
            }
        }
    }
    // The sink connects on its worker thread: wait until every session waits for work.
    const std::string idle =
        "SELECT count(*) FROM pg_stat_activity WHERE state = 'idle' AND application_name = '" +
        name.toStdString() + "'";
    QElapsedTimer waited;
    waited.start();
    while (std::stoi(cluster.query(idle)[0][0]) != options.senders) {
        if (waited.hasExpired(60000)) Fail(std::string(kind) + " senders did not connect");
        QThread::msleep(10);
    }
    QElapsedTimer clock;
    clock.start();
    for (const auto& sender : senders) {
        sender->write("go\n");
        sender->waitForBytesWritten(5000);
    }
    for (const auto& sender : senders) {
        if (!sender->waitForFinished(300000) || sender->exitStatus() != QProcess::NormalExit ||
            sender->exitCode() != 0) {
            Fail(std::string(kind) +
                 " sender failed: " + sender->readAllStandardError().constData());
        }
    }
    SendTimes times{static_cast<double>(clock.nsecsElapsed()) / 1e9, 0};
    for (const auto& sender : senders) {
        for (const QByteArray& line : sender->readAllStandardOutput().split('\n')) {
            if (line.startsWith("appended ")) {
                times.appended = std::max(times.appended, line.mid(9).toDouble());
            }
        }
    }
    return times;
}

int CountCards(const PostgresCluster& cluster) {
    return std::stoi(cluster.query("SELECT count(*) FROM qel_card_lines")[0][0]);
}

// Every line of the round arrived, once: as many rows as lines sent, each a distinct card.
void CheckRound(const PostgresCluster& cluster, const Options& options, const char* kind) {
    const auto counts =
        cluster.query("SELECT count(*), count(DISTINCT (reader, finished_at)) FROM qel_card_lines");
    const int expected = options.senders * options.lines;
    if (std::stoi(counts[0][0]) != expected || std::stoi(counts[0][1]) != expected) {
        Fail(std::string(kind) + ": the database holds " + counts[0][0] + " rows (" + counts[0][1] +
             " distinct cards), not " + std::to_string(expected));
    }
    cluster.query("TRUNCATE qel_card_lines, qel_saves");
}

void ManySenders(const Options& options, const PostgresCluster& cluster, const QString& address,
                 const QString& spool) {
    const double lines = options.senders * options.lines;
    std::vector<double> sink;
    std::vector<double> plain;
    std::vector<double> ratios;
    std::vector<double> appendShare;
    for (int round = 0; round < options.rounds; ++round) {
        SendTimes sinkTimes;
        SendTimes plainTimes;
        // Which goes first changes each round, so that neither always meets a warmer server.
        for (int turn = 0; turn < 2; ++turn) {
            const bool sinkTurn = (round + turn) % 2 == 0;
            const char* kind = sinkTurn ? "sink" : "plain";
            (sinkTurn ? sinkTimes : plainTimes) =
                SendRound(options, cluster, kind, round, address, spool);
            CheckRound(cluster, options, kind);
        }
        sink.push_back(lines / sinkTimes.seconds);
        plain.push_back(lines / plainTimes.seconds);
        ratios.push_back(plainTimes.seconds / sinkTimes.seconds);
        appendShare.push_back(sinkTimes.appended / sinkTimes.seconds);
    }
    std::printf(
        "record database, %d senders at once, %d card lines each, median of %d alternating "
        "rounds\n",
        options.senders, options.lines, options.rounds);
    std::printf("  sink (spool, batches)       %9.0f lines/s\n", qel::bench::Median(sink));
    std::printf("  plain INSERT per line       %9.0f lines/s\n", qel::bench::Median(plain));
    std::printf("  sink against plain          %9.2f\n", qel::bench::Median(ratios));
    std::printf("  of the sink's time, in addCard (the spool) %3.0f %%\n",
                qel::bench::Median(appendShare) * 100);
}

struct RunnerCard {
    double processSeconds;
    double scriptSeconds;
};

// One card, inserted before the runner starts and removed after it exits.
RunnerCard RunnerCardOn(qel::test::VirtualBench& bench, const Options& options,
                        const QString& folder, const std::optional<QString>& database) {
    QStringList arguments{
        "--cards",     "1",
        "--countdown", "1",
        "--no-save",   "--json",
        "--reader",    QString::fromStdString(qel::test::VirtualBench::readerName(0))};
    if (database) arguments << QStringLiteral("--record-db") << *database;
    bench.insert(0);
    QProcess runner;
    runner.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    runner.start(options.runner, arguments);
    if (!runner.waitForFinished(60000) || runner.exitStatus() != QProcess::NormalExit ||
        runner.exitCode() != 0) {
        Fail(std::string("the runner failed: ") + runner.readAllStandardError().constData());
    }
    const double processSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    bench.remove(0);
    const QByteArray err = runner.readAllStandardError();
    // A line left in the spool would make the run look cheaper than it is.
    if (err.contains("record database") || err.contains("wait in")) {
        Fail(std::string("the runner's database did not take the line: ") + err.constData());
    }
    const auto card = qel::CardFromJsonLine(runner.readAllStandardOutput().split('\n').value(0));
    if (!card || card->card.verdict != qel::Verdict::Pass) Fail("the card did not pass");
    return {processSeconds, card->card.seconds};
}

void RunnerPerCard(const Options& options, const PostgresCluster& cluster, const QString& address) {
    qel::test::VirtualBench bench(2);  // the first reader only
    QTemporaryDir folder;
    if (!folder.isValid()) Fail("no temporary folder");
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> added;  // each card with the database less the card beside it without
    std::vector<double> script;
    // The first of each pays for the caches.
    (void)RunnerCardOn(bench, options, folder.path(), std::nullopt);
    (void)RunnerCardOn(bench, options, folder.path(), address);
    int stored = CountCards(cluster);
    int turn = 0;
    for (int round = 0; round < options.rounds; ++round) {
        for (int card = 0; card < options.cards; ++card, ++turn) {
            for (int half = 0; half < 2; ++half) {
                const bool withDatabase = (turn + half) % 2 == 0;
                const RunnerCard r =
                    RunnerCardOn(bench, options, folder.path(),
                                 withDatabase ? std::optional(address) : std::nullopt);
                (withDatabase ? with : without).push_back(r.processSeconds);
                script.push_back(r.scriptSeconds);
                if (withDatabase && CountCards(cluster) != ++stored)
                    Fail("the runner's card line is not in the database");
            }
            added.push_back(with.back() - without.back());
        }
    }
    if (CountCards(cluster) != stored) Fail("a runner without the database sent it a line");
    const double on = qel::bench::Median(with);
    const double off = qel::bench::Median(without);
    std::printf("runner process per card on the virtual bench, median of %zu each, alternating\n",
                with.size());
    std::printf("  without database            %9.3f s (1 s of it the countdown)\n", off);
    std::printf("  with --record-db            %9.3f s\n", on);
    // The pairs' spread shows how much of the difference is the machine's noise.
    std::printf("  added per card              %9.1f ms  ratio %.3f  (pairs %.1f to %.1f ms)\n",
                qel::bench::Median(added) * 1e3, on / off,
                *std::min_element(added.begin(), added.end()) * 1e3,
                *std::max_element(added.begin(), added.end()) * 1e3);
    std::printf("  the card's own script       %9.3f s\n", qel::bench::Median(script));
}

int RunBench(const Options& options) {
    // Durable as in use: the test server's speed-for-safety options are left out.
    PostgresCluster cluster(std::vector<std::string>{});
    QTemporaryDir state;
    if (!state.isValid()) Fail("no temporary folder");
    // Passwords from the password file only, as a station has them; spools in our folder.
    qputenv("PGPASSFILE", QByteArray::fromStdString(cluster.passFile().string()));
    qunsetenv("PGPASSWORD");
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    // Made ahead, so that neither kind of sender pays for them.
    cluster.query(qel::db::RecordSchemaSql().toStdString());
    const QString address = QString::fromStdString(cluster.address());
    ManySenders(options, cluster, address, state.filePath(QStringLiteral("spool")));
    std::fflush(stdout);
    RunnerPerCard(options, cluster, address);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    if (!options.sender.isEmpty()) return RunSender(options);
    if (options.rounds < 1 || options.senders < 1 || options.lines < 1 || options.cards < 1) {
        Fail("--rounds, --senders, --lines and --cards take a number from 1");
    }
    try {
        return RunBench(options);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}
