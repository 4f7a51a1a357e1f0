// Cards whose test ends otherwise than by its script, and what a script reads of every run:
// PSE loops, non-stop runs ended by the card's removal, the JSON lines and summary object,
// a service that goes away and comes back.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::e2e {
namespace {

class RunnerEndings : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    QString traceOn() const { return TraceOn(folder.path()); }
    int exchangesTraced(const QString& trace) const {
        return static_cast<int>(FileContent(trace).count("PcSc_SR_WIN Enter"));
    }

    test::VirtualBench bench;
    QTemporaryDir folder;
};

// Each PSE card is a card of the run: its line with its exchanges and how it ended, counted
// toward --cards and the summary. A card that ends the loop itself passes; one taken out in
// the middle of a long chain does not.
TEST_F(RunnerEndings, EachPseLoopCardHasItsLineAndCountsTowardCards) {
    const QString trace = traceOn();
    RunnerProcess runner({"--pse-loop", "--cards", "2", "--countdown", "1", "--json"},
                         folder.path());
    // Three exchanges, the last one ending the loop, then the card leaves and is saved.
    bench.insert(0, {"--leave-after", "3"});
    ASSERT_TRUE(runner.waitFor("the first card's line", [&] {
        return JsonOfKind(runner.outLines(), QStringLiteral("card")).size() == 1;
    }));
    const int before = exchangesTraced(trace);
    bench.insert(0, {"--pse-chain", "255"});
    ASSERT_TRUE(runner.waitFor("a few exchanges of the long chain",
                               [&] { return exchangesTraced(trace) >= before + 3; }));
    bench.remove(0);
    EXPECT_EQ(runner.finish(), 3) << runner.err().toStdString();

    const QList<QJsonObject> cards = JsonOfKind(runner.outLines(), QStringLiteral("card"));
    ASSERT_EQ(cards.size(), 2) << runner.out().toStdString();
    EXPECT_EQ(cards[0].value("verdict").toString(), QStringLiteral("PASS"));
    EXPECT_EQ(cards[0].value("ending").toString(), QStringLiteral("completed"));
    EXPECT_EQ(cards[0].value("commands").toInt(), 3);
    EXPECT_EQ(cards[0].value("resultFile").toString(), QStringLiteral("TestResult_0001.log"));
    EXPECT_EQ(cards[1].value("verdict").toString(), QStringLiteral("FAILED"));
    EXPECT_EQ(cards[1].value("ending").toString(), QStringLiteral("card removed"));
    EXPECT_GE(cards[1].value("commands").toInt(), 3);
    for (const QJsonObject& card : cards) {
        EXPECT_TRUE(card.value("pseLoop").toBool());
        EXPECT_TRUE(card.value("rounds").isNull());
        EXPECT_TRUE(card.value("seconds").isNull());
    }
    const QList<QJsonObject> summary = JsonOfKind(runner.outLines(), QStringLiteral("summary"));
    ASSERT_EQ(summary.size(), 1) << runner.out().toStdString();
    EXPECT_EQ(summary[0].value("cards").toInt(), 2);
    EXPECT_EQ(summary[0].value("passed").toInt(), 1);
    EXPECT_EQ(
        RecordLines(FileContent(path("TestSession.csv"))).filter(QStringLiteral(",SAVED,")).size(),
        2);

    // The text line tells the same.
    RunnerProcess text({"--pse-loop", "--cards", "1", "--countdown", "1", "--no-save"},
                       folder.path());
    bench.insert(0, {"--leave-after", "3"});
    EXPECT_EQ(text.finish(), 0) << text.err().toStdString();
    const QStringList lines = CardLines(text.outLines());
    ASSERT_EQ(lines.size(), 1) << text.out().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("   1  PASS    - s  ATR ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("PSE loop ended by the card after 3 exchanges")))
        << lines[0].toStdString();
}

// A non-stop run ends when its card is taken out: the card passes with the rounds it
// passed, its commands and rate, and the summary has its time.
TEST_F(RunnerEndings, ANonStopCardTakenOutPassesWithItsRounds) {
    const QString trace = traceOn();
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        QStringList arguments{"--non-stop", "--cards", "1", "--countdown", "1"};
        if (json) arguments << QStringLiteral("--json");
        const int before = exchangesTraced(trace);
        bench.insert(0);
        RunnerProcess runner(arguments, folder.path());
        ASSERT_TRUE(
            runner.waitFor("a few rounds", [&] { return exchangesTraced(trace) > before + 60; }));
        bench.remove(0);
        EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();
        int rounds = 0;
        int commands = 0;
        if (json) {
            const QList<QJsonObject> cards = JsonOfKind(runner.outLines(), QStringLiteral("card"));
            ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
            EXPECT_EQ(cards[0].value("verdict").toString(), QStringLiteral("PASS"));
            EXPECT_EQ(cards[0].value("ending").toString(), QStringLiteral("card removed"));
            EXPECT_EQ(cards[0].value("firstFailure").toString(), QString());
            EXPECT_GT(cards[0].value("seconds").toDouble(), 0.0);
            EXPECT_GT(cards[0].value("commandsPerSecond").toDouble(), 0.0);
            rounds = cards[0].value("rounds").toInt();
            commands = cards[0].value("commands").toInt();
            const QList<QJsonObject> summary =
                JsonOfKind(runner.outLines(), QStringLiteral("summary"));
            ASSERT_EQ(summary.size(), 1);
            EXPECT_TRUE(summary[0].value("seconds").isObject()) << runner.out().toStdString();
        } else {
            const QStringList cards = CardLines(runner.outLines());
            ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
            const QRegularExpressionMatch match =
                QRegularExpression(
                    QStringLiteral("^   1  PASS    \\d\\.\\d+ s .*TestResult_\\d+\\.log"
                                   "  card removed after (\\d+) rounds, (\\d+) "
                                   "commands, \\d+\\.\\d commands/s$"))
                    .match(cards[0]);
            ASSERT_TRUE(match.hasMatch()) << cards[0].toStdString();
            rounds = match.captured(1).toInt();
            commands = match.captured(2).toInt();
            EXPECT_TRUE(runner.out().contains(
                QRegularExpression(QStringLiteral("\nseconds median +\\d\\.\\d{4}\n"))))
                << runner.out().toStdString();
        }
        // The four opening commands, two a round, and the one that met no card (perhaps
        // after the round's first was answered).
        EXPECT_GE(rounds, 28);
        EXPECT_GE(commands, 4 + 2 * rounds + 1);
        EXPECT_LE(commands, 4 + 2 * rounds + 2);
        EXPECT_FALSE(runner.err().contains(QStringLiteral("cards FAILED")))
            << runner.err().toStdString();
    }
    EXPECT_EQ(
        RecordLines(FileContent(path("TestSession.csv"))).filter(QStringLiteral(",PASS,")).size(),
        2);
}

// What a script reads: no time for a card without a passed round (null, not a zero that
// reads as measured), result files as paths from the output folder, and a summary object
// with the table's figures as the last line.
TEST_F(RunnerEndings, JsonTellsNoTimeAsNullResultFilesFromTheOutputFolderAndASummary) {
    // SELECT, VERIFY, SELECT DF answered; gone before SELECT EF.
    bench.insert(0, {"--leave-after", "3"});
    bench.insert(1, {"--leave-after", "10"});
    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {
        {"one reader", {"--reader", ReaderName(0)}},
        {"two readers", {"--all-readers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        RunnerProcess runner(
            c.arguments + QStringList{"--json", "--cards", "1", "--countdown", "1"}, out.path());
        EXPECT_EQ(runner.finish(40000), 3) << runner.err().toStdString();
        const QStringList lines = runner.outLines();
        const QList<QJsonObject> cards = JsonOfKind(lines, QStringLiteral("card"));
        const int readers = c.arguments.contains(QStringLiteral("--all-readers")) ? 2 : 1;
        ASSERT_EQ(cards.size(), readers) << runner.out().toStdString();
        for (const QJsonObject& card : cards) {
            const bool failed = card.value("reader").toString() == ReaderName(0);
            SCOPED_TRACE(card.value("reader").toString().toStdString());
            EXPECT_EQ(card.value("verdict").toString(), failed ? "FAILED" : "PASS");
            EXPECT_EQ(card.value("seconds").isNull(), failed);
            EXPECT_EQ(card.value("secondsText").isNull(), failed);
            const QString file = card.value("resultFile").toString();
            EXPECT_EQ(file, readers == 1 ? QStringLiteral("TestResult_0001.log")
                                         : card.value("reader").toString() +
                                               QStringLiteral("/TestResult_0001.log"));
            EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath(file))) << file.toStdString();
        }
        const QJsonObject summary = JsonObject(lines.last());
        EXPECT_EQ(summary.value("kind").toString(), QStringLiteral("summary"))
            << lines.last().toStdString();
        EXPECT_EQ(summary.value("cards").toInt(), readers);
        EXPECT_EQ(summary.value("failed").toInt(), 1);
        EXPECT_EQ(summary.value("passed").toInt(), readers - 1);
        EXPECT_EQ(summary.value("seconds").isNull(), readers == 1);
        EXPECT_EQ(summary.value("readers").toArray().size(), readers == 1 ? 0 : 2);
        // Beside the lines, the table for whoever watches stderr.
        EXPECT_TRUE(runner.err().contains(QStringLiteral("FAILED"))) << runner.err().toStdString();
        if (readers == 1) bench.insert(0, {"--leave-after", "3"});
    }
}

// --quiet: the card's line and the summary on stdout, nothing on stderr for a run that
// went as its cards had it.
TEST_F(RunnerEndings, QuietPrintsTheCardsAndTheSummaryOnly) {
    bench.insert(0, {"--leave-after", "6"});
    RunnerProcess runner({"--quiet", "--json", "--cards", "1", "--countdown", "1", "--no-save"},
                         folder.path());
    EXPECT_EQ(runner.finish(), 3);
    EXPECT_EQ(runner.err(), QString());
    const QStringList lines = runner.outLines();
    ASSERT_EQ(lines.size(), 2) << runner.out().toStdString();
    EXPECT_EQ(JsonObject(lines[0]).value("verdict").toString(), QStringLiteral("FAILED"));
    EXPECT_EQ(JsonObject(lines[1]).value("kind").toString(), QStringLiteral("summary"));
}

// pcscd stopped while the run waits for a card and started again: the run says so once each
// way and goes on with the next card. The trace keeps what led to the loss: the first card's
// exchanges, then the wait and the rest of the run in whole lines, although the library was
// opened again meanwhile.
TEST_F(RunnerEndings, AServiceThatComesBackWithinTheWaitLetsTheRunGoOn) {
    const QString trace = traceOn();
    bench.insert(0);
    RunnerProcess runner({"--cards", "2", "--countdown", "1", "--no-save"}, folder.path());
    ASSERT_TRUE(runner.waitFor("the first card's line",
                               [&] { return CardLines(runner.outLines()).size() == 1; }));
    const QByteArray firstCard = FileContent(trace);
    const int firstExchanges = exchangesTraced(trace);
    ASSERT_GE(firstExchanges, 10);
    bench.stop();
    ASSERT_TRUE(runner.waitFor("the service's loss told", [&] {
        return runner.err().contains(QStringLiteral("the PC/SC service is gone"));
    }));
    bench.restart();
    ASSERT_TRUE(runner.waitFor("the service's return told", [&] {
        return runner.err().contains(QStringLiteral("the PC/SC service is back"));
    }));
    bench.insert(0);
    EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();
    const QStringList cards = CardLines(runner.outLines());
    ASSERT_EQ(cards.size(), 2) << runner.out().toStdString();
    EXPECT_TRUE(cards[1].startsWith(QStringLiteral("   2  PASS"))) << cards[1].toStdString();
    // Once each way, and nothing of the dead connection's closing.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^qel-bench-run: the PC/SC service is gone; waiting up to 30 s "
                                   "for it\\.\\nqel-bench-run: the PC/SC service is back after "
                                   "\\d+\\.\\d s; the run goes on\\.\\n$"))
                    .match(runner.err())
                    .hasMatch())
        << runner.err().toStdString();

    const QByteArray traced = FileContent(trace);
    EXPECT_TRUE(traced.startsWith(firstCard)) << traced.left(300).toStdString();
    EXPECT_GE(exchangesTraced(trace), 2 * firstExchanges);
    // Each session of the library follows the one before at a line's end, and every line is
    // whole: no CR or LF but in a line's CR LF.
    EXPECT_TRUE(traced.contains("CloseLibrary_WIN Enter\r\nLoadLibrary WINSCARD.DLL Success\r\n"));
    EXPECT_TRUE(traced.endsWith("CloseLibrary_WIN Enter\r\n")) << traced.right(300).toStdString();
    EXPECT_EQ(traced.count("\r\n"), traced.count('\n'));
    EXPECT_EQ(traced.count("\r\n"), traced.count('\r'));
}

}  // namespace
}  // namespace qel::e2e
