// qel-bench-run by its door: options, exit statuses, stdout, stderr and files, with cards
// inserted and pulled on the virtual bench.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "HandEditedRecord.h"
#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::e2e {
namespace {

const QString kTransmitFailure = QStringLiteral("XBR_PCSC_SCARDTRANSMIT_ERR");

class RunnerOnBench : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    test::VirtualBench bench;
    QTemporaryDir folder;
};

// The summary's figure on the line that starts with `name`.
QString Figure(const QString& output, const QString& name) {
    for (const QString& line : output.split(u'\n')) {
        if (line.startsWith(name + u' ')) return line.mid(name.size()).trimmed();
    }
    return QStringLiteral("(none)");
}

TEST_F(RunnerOnBench, APassedCardExitsZeroAndACardPulledMidScriptExitsThree) {
    const struct {
        std::vector<std::string> card;
        const char* verdict;
        int status;
    } cases[] = {{{}, "PASS", 0}, {{"--leave-after", "6"}, "FAILED", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        bench.insert(0, c.card);
        RunnerProcess runner({"--cards", "1", "--countdown", "1", "--no-save"}, folder.path());
        EXPECT_EQ(runner.finish(), c.status) << runner.err().toStdString();
        const QStringList cards = CardLines(runner.outLines());
        ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
        EXPECT_TRUE(cards[0].startsWith(QStringLiteral("   1  %1").arg(c.verdict)))
            << cards[0].toStdString();
        EXPECT_TRUE(cards[0].contains(QStringLiteral("ATR 3B 8F 80 01")));
        EXPECT_TRUE(cards[0].contains(QStringLiteral("(not saved)")));
        EXPECT_EQ(Figure(runner.out(), QStringLiteral("cards")), QStringLiteral("1"));
        EXPECT_EQ(Figure(runner.out(), QStringLiteral("FAILED")), c.status == 0 ? "0" : "1");
        if (c.status == 3) {
            EXPECT_TRUE(cards[0].endsWith(kTransmitFailure + QStringLiteral(" at UpdateRec")))
                << cards[0].toStdString();
            EXPECT_TRUE(runner.err().contains(QStringLiteral("1 of 1 cards FAILED")));
        }
        EXPECT_TRUE(QDir(folder.path()).entryList({"TestResult_*"}).isEmpty());
        if (c.status == 0) bench.remove(0);
    }
}

// Each start fails before any card: the status and its message on stderr, nothing on
// stdout.
TEST_F(RunnerOnBench, StartFailuresEndWithTheirStatusAndMessage) {
    QProcessEnvironment noService = QProcessEnvironment::systemEnvironment();
    noService.insert(QStringLiteral("PCSCLITE_CSOCK_NAME"), path(QStringLiteral("none.comm")));
    const struct {
        QStringList arguments;
        QProcessEnvironment environment;
        int status;
        const char* message;
    } cases[] = {
        {{"--bogus"}, QProcessEnvironment::systemEnvironment(), 2, "Unknown option 'bogus'"},
        {{"--loop-count", "0"}, QProcessEnvironment::systemEnvironment(), 2, "--loop-count"},
        {{"--reader", "Nobody 00 00"},
         QProcessEnvironment::systemEnvironment(),
         4,
         "no supported reader 'Nobody 00 00'"},
        {{}, noService, 1, "the PC/SC library could not be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        RunnerProcess runner(c.arguments, folder.path(), c.environment);
        EXPECT_EQ(runner.finish(), c.status);
        EXPECT_TRUE(runner.err().contains(QString::fromLatin1(c.message)))
            << runner.err().toStdString();
        EXPECT_TRUE(CardLines(runner.outLines()).isEmpty());
    }
    // A reader whose name the reader-name file does not begin: not supported either.
    QFile nameFile(path(QStringLiteral("Readername.txt")));
    ASSERT_TRUE(nameFile.open(QIODevice::WriteOnly));
    nameFile.write("OTHER\n");
    nameFile.close();
    RunnerProcess runner({}, folder.path());
    EXPECT_EQ(runner.finish(), 4);
    EXPECT_TRUE(runner.err().contains(QStringLiteral("no supported reader.")))
        << runner.err().toStdString();
}

// SIGTERM while the run waits for the next card: the card so far is in the summary, and
// the library was closed (its trace ends with the close).
TEST_F(RunnerOnBench, SigtermEndsTheRunOrderlyWithItsSummary) {
    QFile trace(path(QStringLiteral("PcScLog.txt")));
    ASSERT_TRUE(trace.open(QIODevice::WriteOnly));
    trace.close();
    bench.insert(1);
    RunnerProcess runner({"--reader", "Acme KVR480 00 01", "--countdown", "1", "--no-save"},
                         folder.path());
    ASSERT_TRUE(runner.waitFor("the card's line",
                               [&] { return CardLines(runner.outLines()).size() == 1; }));
    runner.signal(SIGTERM);
    EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();
    EXPECT_EQ(Figure(runner.out(), QStringLiteral("cards")), QStringLiteral("1"));
    EXPECT_EQ(Figure(runner.out(), QStringLiteral("PASS")), QStringLiteral("1"));
    const QByteArray traced = FileContent(trace.fileName());
    EXPECT_TRUE(traced.contains("InitReader_WIN")) << traced.toStdString();
    EXPECT_TRUE(traced.endsWith("CloseLibrary_WIN Enter\r\n")) << traced.right(200).toStdString();
}

// On a terminal the live line under the card lines counts each card as its line comes, and
// is gone with the last one; --quiet draws none.
TEST_F(RunnerOnBench, TheLiveLineOnATerminalKeepsUpWithTheCards) {
    Launch terminal;
    terminal.terminal = true;
    // The live line's drawings, in the order they came, from `from` on.
    const auto drawings = [](const QString& out, qsizetype from) {
        QStringList drawn;
        static const QRegularExpression draw(QStringLiteral("\\x1b\\[K([^\\r\\n\\x1b]+)"));
        for (auto it = draw.globalMatch(out, from); it.hasNext();) drawn << it.next().captured(1);
        return drawn;
    };
    bench.insert(0);
    RunnerProcess runner({"--cards", "2", "--countdown", "1", "--no-save"}, folder.path(),
                         terminal);
    ASSERT_TRUE(runner.waitFor("the first card's line", [&] {
        return runner.out().contains(QStringLiteral("   1  PASS"));
    }));
    bench.remove(0);
    bench.insert(0);
    EXPECT_EQ(runner.finish(), 0) << runner.out().toStdString();
    const QString out = runner.out();
    const QStringList afterFirst = drawings(out, out.indexOf(QStringLiteral("   1  PASS")));
    ASSERT_FALSE(afterFirst.isEmpty()) << out.toStdString();
    EXPECT_TRUE(afterFirst[0].contains(QStringLiteral("  cards 1, FAILED 0  ")))
        << afterFirst[0].toStdString();
    const QStringList afterLast = drawings(out, out.indexOf(QStringLiteral("   2  PASS")));
    EXPECT_TRUE(afterLast.filter(QStringLiteral(", FAILED ")).isEmpty())
        << afterLast.join(u'|').toStdString();

    RunnerProcess quiet({"--quiet", "--cards", "1", "--countdown", "1", "--no-save"}, folder.path(),
                        terminal);
    EXPECT_EQ(quiet.finish(), 0) << quiet.out().toStdString();
    EXPECT_TRUE(quiet.out().contains(QStringLiteral("   1  PASS")));
    EXPECT_FALSE(quiet.out().contains(QStringLiteral("\x1b[K"))) << quiet.out().toStdString();
}

// pcscd stopped while the run waits for the next card, and not back within --service-wait:
// the runner says it waits, reloads as the operator would, cannot open the library without
// the service, and ends with 1 after its summary.
TEST_F(RunnerOnBench, AServiceThatStopsMidRunEndsItWithStatusOne) {
    bench.insert(0);
    RunnerProcess runner({"--countdown", "1", "--no-save", "--service-wait", "2"}, folder.path());
    ASSERT_TRUE(runner.waitFor("the card's line",
                               [&] { return CardLines(runner.outLines()).size() == 1; }));
    bench.stop();
    EXPECT_EQ(runner.finish(), 1) << runner.err().toStdString();
    EXPECT_TRUE(runner.err().contains(
        QStringLiteral("qel-bench-run: the PC/SC service is gone; waiting up to 2 s for it.\n")))
        << runner.err().toStdString();
    EXPECT_FALSE(runner.err().contains(QStringLiteral("is back")));
    EXPECT_TRUE(runner.err().contains(QStringLiteral("the PC/SC library could not be opened")))
        << runner.err().toStdString();
    EXPECT_EQ(Figure(runner.out(), QStringLiteral("PASS")), QStringLiteral("1"));
}

// A kill without warning in the middle of a run: every line written before it is whole,
// and the next run goes on appending to the same file.
TEST_F(RunnerOnBench, TheSessionRecordSurvivesAKillMidRun) {
    const QString record = path(QStringLiteral("TestSession.csv"));
    const auto cardAndSave = [&](RunnerProcess& runner, int cards, int slot) {
        // The card answers the whole script, then leaves by itself: PASS, then saved.
        bench.insert(slot, {"--leave-after", "10"});
        return runner.waitFor("the card's line",
                              [&] { return CardLines(runner.outLines()).size() == cards; });
    };
    {
        RunnerProcess runner({"--countdown", "1"}, folder.path());
        for (int card = 1; card <= 3; ++card) ASSERT_TRUE(cardAndSave(runner, card, 0));
        // A fourth card: the kill comes while the run holds it (detected, counting down).
        bench.insert(0);
        runner.signal(SIGKILL);
        EXPECT_EQ(runner.finish(), -1);
    }
    bench.remove(0);
    const QStringList before = RecordLines(FileContent(record));
    ASSERT_EQ(before.size(), 1 + 3 * 2) << before.join(u'\n').toStdString();
    EXPECT_TRUE(before[0].startsWith(QStringLiteral("Time,Reader,ATR,Verdict,")));
    // Eighteen columns: up to the result file, then the card's facts.
    for (const QString& line : before) EXPECT_EQ(line.count(u','), 17) << line.toStdString();
    EXPECT_EQ(before.filter(QStringLiteral(",PASS,")).size(), 3);
    EXPECT_EQ(before.filter(QStringLiteral(",SAVED,")).size(), 3);
    EXPECT_TRUE(before.last().endsWith(QStringLiteral(",TestResult_0003.log,,,,,,,,")));

    // The killed run's reader, whose card was cut off mid-command, is left alone.
    RunnerProcess again({"--countdown", "1", "--cards", "1", "--reader", "Acme KVR480 00 01"},
                        folder.path());
    ASSERT_TRUE(cardAndSave(again, 1, 1));
    EXPECT_EQ(again.finish(), 0) << again.err().toStdString();
    const QStringList after = RecordLines(FileContent(record));
    ASSERT_EQ(after.size(), before.size() + 2) << after.join(u'\n').toStdString();
    EXPECT_EQ(after.mid(0, before.size()), before);
    EXPECT_TRUE(after.last().endsWith(QStringLiteral(",SAVED,,,,,,TestResult_0004.log,,,,,,,,")));
}

// A record that a spreadsheet saved with LF line ends, after a person typed a stray quote
// into its third line, left a blank line and no line end after the last: every byte of it
// stays, and the runner's lines follow it, its last line ended first.
TEST_F(RunnerOnBench, ARecordEditedByHandKeepsEveryByteAndTheCardsFollowIt) {
    const QString record = path(QStringLiteral("TestSession.csv"));
    const QByteArray edited = HandEditedRecord("\n");
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(edited) == edited.size());
    file.close();
    RunnerProcess runner({"--countdown", "1", "--cards", "2"}, folder.path());
    for (int card = 1; card <= 2; ++card) {
        bench.insert(0, {"--leave-after", "10"});
        ASSERT_TRUE(runner.waitFor("the card's line",
                                   [&] { return CardLines(runner.outLines()).size() == card; }));
    }
    EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();

    const QByteArray now = FileContent(record);
    ASSERT_TRUE(now.startsWith(edited)) << now.left(edited.size() + 200).toStdString();
    EXPECT_EQ(now.mid(edited.size(), 2), "\r\n");
    const QStringList added = RecordLines(now.mid(edited.size() + 2));
    ASSERT_EQ(added.size(), 4) << added.join(u'\n').toStdString();
    for (int card = 0; card < 2; ++card) {
        EXPECT_EQ(added[2 * card].section(u',', 3, 3), QStringLiteral("PASS"));
        EXPECT_EQ(added[2 * card + 1].section(u',', 3),
                  QStringLiteral("SAVED,,,,,,TestResult_000%1.log").arg(card + 1));
    }
}

// The bench card's ATR with its last historical byte the digit of `number` (0 to 9), the
// check byte following, so that each card's log and record lines tell it apart.
QString NumberedAtr(int number) {
    QByteArray atr = QByteArray::fromHex("3B8F800151454C20564341524420312E322E30");
    atr[atr.size() - 1] = static_cast<char>('0' + number);
    char check = 0;
    for (qsizetype i = 1; i < atr.size(); ++i) check = static_cast<char>(check ^ atr[i]);
    return QString::fromLatin1((atr + check).toHex(' ').toUpper());
}

class FourReadersOnBench : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    test::VirtualBench bench{4};
    QTemporaryDir folder;
};

// Runners on the four readers of one bench, writing to one folder, their cards pulled at the
// same moment round after round: every save has a file of its own, holding its own card's
// log, and each runner names the file that its card went to.
TEST_F(FourReadersOnBench, RunnersSharingAFolderEachSaveToAFileOfTheirOwn) {
    constexpr int kReaders = 4;
    constexpr int kRounds = 2;
    const QString record = QDir(folder.path()).filePath(QStringLiteral("TestSession.csv"));
    const auto readerName = [](int reader) {
        return QString::fromStdString(test::VirtualBench::readerName(reader));
    };
    std::vector<std::unique_ptr<RunnerProcess>> runners;
    for (int reader = 0; reader < kReaders; ++reader) {
        runners.push_back(std::make_unique<RunnerProcess>(
            QStringList{"--reader", readerName(reader), "--countdown", "1", "--cards",
                        QString::number(kRounds), "--output", folder.path()},
            folder.path()));
    }
    const auto recorded = [&](const QString& verdict) {
        return RecordLines(FileContent(record)).filter(u',' + verdict + u',').size();
    };
    for (int round = 1; round <= kRounds; ++round) {
        for (int reader = 0; reader < kReaders; ++reader) {
            const int card = reader * kRounds + round - 1;
            bench.insert(reader, {"--atr", NumberedAtr(card).remove(u' ').toStdString()});
        }
        ASSERT_TRUE(runners[0]->waitFor("every card's verdict",
                                        [&] { return recorded("PASS") == kReaders * round; }));
        // Pulled together: each card's process ends before the bench waits for any reader.
        for (int reader = 0; reader < kReaders; ++reader) ::kill(bench.cardPid(reader), SIGTERM);
        for (int reader = 0; reader < kReaders; ++reader) bench.remove(reader);
        ASSERT_TRUE(runners[0]->waitFor("every card's save",
                                        [&] { return recorded("SAVED") == kReaders * round; }));
    }
    QStringList printed;
    for (auto& runner : runners) {
        EXPECT_EQ(runner->finish(), 0) << runner->err().toStdString();
        for (const QString& line : CardLines(runner->outLines())) {
            printed << QFileInfo(line.section(QStringLiteral("  "), -1)).fileName();
        }
    }

    const QStringList saved = RecordLines(FileContent(record)).filter(QStringLiteral(",SAVED,"));
    ASSERT_EQ(saved.size(), kReaders * kRounds);
    QStringList files;
    for (const QString& line : saved) {
        const QStringList fields = line.split(u',');
        ASSERT_EQ(fields.size(), 18) << line.toStdString();
        const QString& file = fields[9];
        files << file;
        bool own = false;
        for (int r = 0; r < kReaders; ++r) {
            for (int round = 0; round < kRounds; ++round) {
                own = own ||
                      (fields[1] == readerName(r) && fields[2] == NumberedAtr(r * kRounds + round));
            }
        }
        EXPECT_TRUE(own) << "a card of another reader: " << line.toStdString();
        EXPECT_TRUE(FileContent(QDir(folder.path()).filePath(file))
                        .contains(("ATR:\r\n" + fields[2] + " \r\n").toLatin1()))
            << file.toStdString() << " does not hold the log of " << line.toStdString();
    }
    files.sort();
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()).size(), files.size())
        << files.join(u' ').toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("TestResult_*")}, QDir::Files), files);
    printed.sort();
    EXPECT_EQ(printed, files);
}

// The card lines of one reader, without the reader in front, padded to `width`.
QStringList LinesOf(const QStringList& lines, const QString& reader, qsizetype width) {
    QStringList of;
    const QString front = reader.leftJustified(width) + QStringLiteral("  ");
    for (const QString& line : lines) {
        if (line.startsWith(front)) of << line.mid(front.size());
    }
    return CardLines(of);
}

TEST_F(FourReadersOnBench, EveryReaderIsTestedAndACardPulledEarlyFailsOnlyItsOwn) {
    for (int reader = 0; reader < 4; ++reader) {
        bench.insert(reader, reader == 2 ? std::vector<std::string>{"--leave-after", "3"}
                                         : std::vector<std::string>{});
    }
    RunnerProcess runner({"--all-readers", "--cards", "1", "--countdown", "1", "--no-save"},
                         folder.path());
    EXPECT_EQ(runner.finish(40000), 3) << runner.err().toStdString();
    const QStringList lines = runner.outLines();
    // Aligned on the longest reader name, whichever reader a line is of.
    QSet<qsizetype> verdictColumns;
    for (const QString& line : lines.filter(QStringLiteral("  ATR "))) {
        verdictColumns
            << QRegularExpression(QStringLiteral("  (PASS|FAILED)  ")).match(line).capturedStart();
    }
    EXPECT_EQ(verdictColumns.size(), 1) << runner.out().toStdString();
    const qsizetype width = QString::fromStdString(test::VirtualBench::readerName(2)).size();
    for (int reader = 0; reader < 4; ++reader) {
        const QString name = QString::fromStdString(test::VirtualBench::readerName(reader));
        SCOPED_TRACE(name.toStdString());
        const QStringList cards = LinesOf(lines, name, width);
        ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
        EXPECT_TRUE(cards[0].startsWith(reader == 2 ? "   1  FAILED" : "   1  PASS"))
            << cards[0].toStdString();
        EXPECT_TRUE(QDir(folder.path()).exists(name));
        // The combined summary's row of this reader: cards, PASS, FAILED, yield.
        const QStringList row = lines.filter(QRegularExpression(
            QStringLiteral("^%1 +1 +\\d").arg(QRegularExpression::escape(name))));
        ASSERT_EQ(row.size(), 1) << runner.out().toStdString();
        EXPECT_TRUE(row[0].simplified().startsWith(
            name + (reader == 2 ? QStringLiteral(" 1 0 1 0.0") : QStringLiteral(" 1 1 0 100.0"))))
            << row[0].toStdString();
    }
    const QStringList total = lines.filter(QRegularExpression(QStringLiteral("^total ")));
    ASSERT_EQ(total.size(), 1) << runner.out().toStdString();
    EXPECT_TRUE(total[0].simplified().startsWith(QStringLiteral("total 4 3 1 75.0")))
        << total[0].toStdString();
    EXPECT_TRUE(runner.err().contains(QStringLiteral("1 of 4 cards FAILED")));
}

// SIGTERM to the parent reaches every child, each closes its library (its own trace in
// its reader's folder ends with the close), and the combined summary still comes.
TEST_F(FourReadersOnBench, SigtermToTheParentEndsEveryReaderOrderly) {
    for (int reader = 0; reader < 4; ++reader) {
        const QString name = QString::fromStdString(test::VirtualBench::readerName(reader));
        ASSERT_TRUE(QDir(folder.path()).mkpath(name));
        QFile trace(QDir(folder.path()).filePath(name + QStringLiteral("/PcScLog.txt")));
        ASSERT_TRUE(trace.open(QIODevice::WriteOnly));
        if (reader != 3) bench.insert(reader);
    }
    RunnerProcess runner({"--all-readers", "--countdown", "1", "--no-save"}, folder.path());
    ASSERT_TRUE(runner.waitFor("three cards' lines", [&] {
        return runner.outLines().filter(QStringLiteral("  PASS  ")).size() == 3;
    }));
    runner.signal(SIGTERM);
    EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();
    const QStringList total =
        runner.outLines().filter(QRegularExpression(QStringLiteral("^total ")));
    ASSERT_EQ(total.size(), 1) << runner.out().toStdString();
    EXPECT_TRUE(total[0].simplified().startsWith(QStringLiteral("total 3 3 0 100.0")));
    for (int reader = 0; reader < 4; ++reader) {
        const QString name = QString::fromStdString(test::VirtualBench::readerName(reader));
        const QByteArray traced =
            FileContent(QDir(folder.path()).filePath(name + QStringLiteral("/PcScLog.txt")));
        EXPECT_TRUE(traced.endsWith("CloseLibrary_WIN Enter\r\n"))
            << name.toStdString() << ": " << traced.right(200).toStdString();
    }
}

// A card whose ATR is too short to test has an empty log: no result file, and its line
// comes all the same at its removal, the run ending after it.
TEST_F(RunnerOnBench, ACardWithAnAtrTooShortToTestIsReportedWithoutAFile) {
    bench.insert(0, {"--atr", "3B00"});
    RunnerProcess runner({"--countdown", "1", "--cards", "1"}, folder.path());
    ASSERT_TRUE(runner.waitFor("the card's verdict", [&] {
        return FileContent(path(QStringLiteral("TestSession.csv"))).contains(",FAILED,");
    }));
    bench.remove(0);
    EXPECT_EQ(runner.finish(), 3) << runner.err().toStdString();
    const QStringList cards = CardLines(runner.outLines());
    ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
    EXPECT_TRUE(cards[0].startsWith(QStringLiteral("   1  FAILED"))) << cards[0].toStdString();
    EXPECT_TRUE(cards[0].contains(QStringLiteral("(not saved)"))) << cards[0].toStdString();
    EXPECT_EQ(QDir(folder.path())
                  .entryList({"TestResult_*", ".TestResult*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
}

}  // namespace
}  // namespace qel::e2e
