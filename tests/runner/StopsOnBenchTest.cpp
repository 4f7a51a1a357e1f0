// Stops, cards that never answer, cards swapped fast and a reader that another tester
// holds, met by the runner as a process on the virtual bench (and, for the reader, by the
// window beside it).
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "RunnerOnBench.h"
#include "VirtualBench.h"
#include "WindowOnBench.h"

namespace qel::e2e {
namespace {

const QString kReader0 = QString::fromStdString(test::VirtualBench::readerName(0));

class RunnerStops : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    QString traceOn() const { return TraceOn(folder.path()); }
    QStringList recordCards() const {
        const QString record = QString::fromUtf8(FileContent(path("TestSession.csv")));
        QStringList cards;
        for (const QString& line : record.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            if (!line.contains(QStringLiteral(",SAVED,")) && !line.startsWith(u"Time,")) {
                cards << line;
            }
        }
        return cards;
    }

    test::VirtualBench bench;
    QTemporaryDir folder;
};

int Count(const QByteArray& text, const char* what) {
    return static_cast<int>(text.count(what));
}

// A non-stop run never ends by itself while the card passes. SIGTERM ends it after the
// exchange in progress: the card PASS as its rounds had it, its record line, its result
// file and a trace that ends with the library's close.
TEST_F(RunnerStops, SigtermEndsANonStopRunAfterTheExchangeInProgress) {
    const QString trace = traceOn();
    bench.insert(0);
    RunnerProcess runner({"--non-stop", "--countdown", "1"}, folder.path());
    ASSERT_TRUE(runner.waitFor(
        "a few rounds", [&] { return Count(FileContent(trace), "PcSc_SR_WIN Enter") > 60; }));
    runner.signal(SIGTERM);
    EXPECT_EQ(runner.finish(5000), 0) << runner.err().toStdString();

    const QStringList cards = CardLines(runner.outLines());
    ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
    EXPECT_TRUE(cards[0].contains(QStringLiteral("PASS"))) << cards[0].toStdString();
    EXPECT_TRUE(cards[0].contains(QStringLiteral("TestResult_0001.log"))) << cards[0].toStdString();
    const QStringList record = recordCards();
    ASSERT_EQ(record.size(), 1);
    EXPECT_TRUE(record[0].contains(QStringLiteral(",PASS,"))) << record[0].toStdString();
    EXPECT_TRUE(FileContent(path("TestResult_0001.log")).contains("Receive Data: "));
    EXPECT_TRUE(FileContent(trace).endsWith("CloseLibrary_WIN Enter\r\n"));
}

// A tested card left in the reader when the run is stopped: its result file is written as
// its removal would have written it, passed or failed, and its line names the file.
TEST_F(RunnerStops, SigtermWhileATestedCardWaitsInTheReaderSavesItsResultFile) {
    const struct {
        std::vector<std::string> card;
        QStringList options;
        const char* verdict;
        int status;
    } cases[] = {{{}, {}, "PASS", 0}, {{"--status", "A4=6A82"}, {"--strict"}, "FAILED", 3}};
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        const int recorded = static_cast<int>(recordCards().size());
        bench.insert(0, c.card);
        RunnerProcess runner(QStringList{"--cards", "1", "--countdown", "1"} + c.options,
                             folder.path());
        ASSERT_TRUE(
            runner.waitFor("the card's verdict", [&] { return recordCards().size() > recorded; }));
        runner.signal(SIGTERM);
        EXPECT_EQ(runner.finish(5000), c.status) << runner.err().toStdString();
        const QString name = QStringLiteral("TestResult_%1.log").arg(++file, 4, 10, QChar(u'0'));
        const QStringList cards = CardLines(runner.outLines());
        ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
        EXPECT_TRUE(cards[0].contains(QLatin1String(c.verdict))) << cards[0].toStdString();
        EXPECT_TRUE(cards[0].contains(name)) << cards[0].toStdString();
        EXPECT_TRUE(FileContent(path(name)).contains("Receive Data: "));
        bench.remove(0);
    }
}

// A card that stops answering: the card's time limit fails it with "timeout" at its
// command, records and saves it, and the run goes on with the next card once it is out.
TEST_F(RunnerStops, AMuteCardTimesOutAndTheRunGoesOnWithTheNextCard) {
    // SELECT, VERIFY, SELECT, SELECT and one round answered; the next UPDATE never is.
    bench.insert(0, {"--mute-after", "6"});
    RunnerProcess runner({"--cards", "2", "--countdown", "1", "--card-timeout", "2"},
                         folder.path());
    ASSERT_TRUE(runner.waitFor("the mute card's line",
                               [&] { return CardLines(runner.outLines()).size() == 1; }));
    const QString first = CardLines(runner.outLines())[0];
    EXPECT_TRUE(first.contains(QStringLiteral("FAILED"))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("timeout at UpdateRec"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("TestResult_0001.log"))) << first.toStdString();
    EXPECT_TRUE(FileContent(path("TestResult_0001.log")).contains("timeout of Receive Data."));

    bench.remove(0);
    // A good card that leaves after the script, so that its removal saves it.
    bench.insert(0, {"--leave-after", "10"});
    EXPECT_EQ(runner.finish(), 3) << runner.err().toStdString();
    const QStringList cards = CardLines(runner.outLines());
    ASSERT_EQ(cards.size(), 2) << runner.out().toStdString();
    EXPECT_TRUE(cards[1].contains(QStringLiteral("PASS"))) << cards[1].toStdString();
    const QStringList record = recordCards();
    ASSERT_EQ(record.size(), 2);
    EXPECT_TRUE(record[0].contains(QStringLiteral(",FAILED,"))) << record[0].toStdString();
    EXPECT_TRUE(record[0].contains(QStringLiteral(",timeout,UpdateRec,")))
        << record[0].toStdString();
}

// A card that never answers and no time limit: SIGTERM still ends the run promptly, with
// the card FAILED "interrupted", its record line and a trace whose every line is whole.
TEST_F(RunnerStops, SigtermWhileACardNeverAnswersEndsTheRunPromptly) {
    const QString trace = traceOn();
    bench.insert(0, {"--mute-after", "6"});
    RunnerProcess runner({"--countdown", "1", "--card-timeout", "0"}, folder.path());
    // The sixth answer is traced; the seventh command is sent to a card that keeps quiet.
    ASSERT_TRUE(runner.waitFor(
        "the sixth answer", [&] { return Count(FileContent(trace), "PcSc_SR_WIN Enter") >= 7; }));
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    runner.signal(SIGTERM);
    const int status = runner.finish(4000);
    std::printf("SIGTERM to end: %lld ms\n", static_cast<long long>(sinceSignal.elapsed()));
    EXPECT_EQ(status, 3) << runner.err().toStdString();

    const QStringList cards = CardLines(runner.outLines());
    ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
    EXPECT_TRUE(cards[0].endsWith(QStringLiteral("interrupted at UpdateRec")))
        << cards[0].toStdString();
    EXPECT_TRUE(runner.out().contains(QStringLiteral("FAILED"))) << runner.out().toStdString();
    const QStringList record = recordCards();
    ASSERT_EQ(record.size(), 1);
    EXPECT_TRUE(record[0].contains(QStringLiteral(",interrupted,UpdateRec,")))
        << record[0].toStdString();
    const QByteArray traced = FileContent(trace);
    EXPECT_TRUE(traced.endsWith("\r\n")) << traced.right(200).toStdString();
}

// After a failed power-up the runner waits for the card to be taken out. A card swapped in
// faster than it polls is a new card all the same, and it is tested.
TEST_F(RunnerStops, ACardSwappedFastAfterAFailedPowerUpIsTested) {
    // An answer to reset that is none: the service refuses the connection.
    bench.insert(0, {"--atr", "FF FF"});
    RunnerProcess runner({"--cards", "2", "--countdown", "1", "--no-save"}, folder.path());
    ASSERT_TRUE(runner.waitFor("the failed power-up",
                               [&] { return CardLines(runner.outLines()).size() == 1; }));
    bench.swap(0);
    EXPECT_EQ(runner.finish(), 3) << runner.err().toStdString();
    const QStringList cards = CardLines(runner.outLines());
    ASSERT_EQ(cards.size(), 2) << runner.out().toStdString();
    EXPECT_TRUE(cards[0].endsWith(QStringLiteral("at InitReader"))) << cards[0].toStdString();
    EXPECT_TRUE(cards[1].contains(QStringLiteral("PASS"))) << cards[1].toStdString();
}

// A card whose power-up failed is saved at its removal as any tested card, and its line,
// which comes with that save, names the file that holds its log.
TEST_F(RunnerStops, AFailedPowerUpsLineComesWithItsSavedLog) {
    bench.insert(0, {"--atr", "FF FF"});
    RunnerProcess runner({"--cards", "1", "--countdown", "1"}, folder.path());
    ASSERT_TRUE(
        runner.waitFor("the failed power-up's verdict", [&] { return recordCards().size() == 1; }));
    bench.remove(0);
    EXPECT_EQ(runner.finish(), 3) << runner.err().toStdString();
    const QStringList cards = CardLines(runner.outLines());
    ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
    EXPECT_TRUE(cards[0].contains(QStringLiteral("TestResult_0001.log"))) << cards[0].toStdString();
    EXPECT_TRUE(cards[0].endsWith(QStringLiteral("at InitReader"))) << cards[0].toStdString();
    EXPECT_FALSE(FileContent(path("TestResult_0001.log")).isEmpty());
}

// Two runners on one reader: the second says the reader is in use and tests nothing.
TEST_F(RunnerStops, ASecondRunnerOnTheSameReaderTestsNothing) {
    bench.insert(0);
    RunnerProcess first({"--reader", kReader0, "--countdown", "1", "--no-save"}, folder.path());
    ASSERT_TRUE(first.waitFor("the first runner's card",
                              [&] { return CardLines(first.outLines()).size() == 1; }));
    QTemporaryDir other;
    RunnerProcess second({"--reader", kReader0, "--countdown", "1", "--no-save"}, other.path());
    EXPECT_EQ(second.finish(), 5) << second.err().toStdString();
    EXPECT_TRUE(second.err().contains(
        QStringLiteral("reader '%1' is in use by another tester.").arg(kReader0)))
        << second.err().toStdString();
    EXPECT_TRUE(CardLines(second.outLines()).isEmpty()) << second.out().toStdString();
    EXPECT_FALSE(FileContent(QDir(other.path()).filePath(QStringLiteral("TestSession.csv")))
                     .contains(",PASS,"));

    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(), 0) << first.err().toStdString();
    // Free again once its tester has gone.
    RunnerProcess third({"--reader", kReader0, "--countdown", "1", "--no-save", "--cards", "1"},
                        other.path());
    EXPECT_EQ(third.finish(), 0) << third.err().toStdString();
}

// The window and the runner keep each other off a reader, both ways.
class WindowBesideRunner : public WindowOnBench {};

TEST_F(WindowBesideRunner, KeepEachOtherOffAReader) {
    openWindow();
    pickEntry(0);
    ASSERT_TRUE(waitForStatus(kInsertCard));
    QTemporaryDir runnerFolder;
    RunnerProcess refused({"--reader", kReader0, "--countdown", "1"}, runnerFolder.path());
    EXPECT_EQ(refused.finish(), 5) << refused.err().toStdString();

    bench.insert(1);
    RunnerProcess holder({"--reader", QString::fromStdString(test::VirtualBench::readerName(1)),
                          "--countdown", "1", "--no-save"},
                         runnerFolder.path());
    ASSERT_TRUE(holder.waitFor("the runner's card",
                               [&] { return CardLines(holder.outLines()).size() == 1; }));
    pickEntry(1);
    EXPECT_EQ(status(),
              QStringLiteral("The Reader is in use by another tester, select another please !!!"));
    // Nothing is tested in it: no verdict comes while the card sits there.
    EXPECT_TRUE(staysAway([&] { return !verdict().isEmpty(); }, 1500));
    holder.signal(SIGTERM);
    EXPECT_EQ(holder.finish(), 0) << holder.err().toStdString();

    // Once the runner has gone the reader is the window's.
    pickEntry(1);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
}

// A reader the window has left for another is free at once: the window keeps no hold on its
// card, which a passed card's open connection would otherwise be.
TEST_F(WindowBesideRunner, AReaderLeftForAnotherIsFreeForTheRunner) {
    bench.insert(0);
    openWindow();
    pickEntry(0);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    pickEntry(1);
    ASSERT_TRUE(waitForStatus(kInsertCard));

    QTemporaryDir runnerFolder;
    RunnerProcess runner({"--reader", kReader0, "--cards", "1", "--countdown", "1", "--no-save"},
                         runnerFolder.path());
    ASSERT_TRUE(runner.waitFor("the runner's card",
                               [&] { return CardLines(runner.outLines()).size() == 1; }));
    const QString line = CardLines(runner.outLines()).value(0);
    EXPECT_TRUE(line.contains(QStringLiteral(" PASS "))) << line.toStdString();
    bench.remove(0);
    EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();
}

}  // namespace
}  // namespace qel::e2e
