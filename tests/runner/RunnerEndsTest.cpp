// How qel-bench-run ends when the world around it fails: its parent killed, its output
// lost, the service gone, a read-only folder, a signal before the cards asked for; one
// reader and several end by the same statuses.
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "QelVersion.h"
#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::e2e {
namespace {

Launch StdoutTo(const QString& file) {
    Launch launch;
    launch.standardOutputFile = file;
    return launch;
}

Launch ReadOnly(const QString& folder) {
    Launch launch;
    launch.readOnlyFolder = folder;
    return launch;
}

class RunnerEnds : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    QString readerPath(int reader, const QString& name) const {
        return path(ReaderName(reader) + u'/' + name);
    }

    test::VirtualBench bench;
    QTemporaryDir folder;
};

// The parent killed without warning while each child holds a tested card: the children
// hear of it, end as on Ctrl-C by themselves, and leave their files whole, although the
// card's line has nowhere to go.
TEST_F(RunnerEnds, AKilledParentLeavesEachReaderToEndOrderly) {
    for (int reader = 0; reader < 2; ++reader) {
        ASSERT_TRUE(QDir(folder.path()).mkpath(ReaderName(reader)));
        WriteFile(readerPath(reader, QStringLiteral("PcScLog.txt")), {});
        bench.insert(reader);
    }
    RunnerProcess runner({"--all-readers", "--countdown", "1"}, folder.path());
    // The verdict is recorded at once; the card's line waits for its removal.
    ASSERT_TRUE(runner.waitFor("both verdicts in the readers' records", [&] {
        for (int reader = 0; reader < 2; ++reader) {
            if (!FileContent(readerPath(reader, QStringLiteral("TestSession.csv")))
                     .contains(",PASS,"))
                return false;
        }
        return true;
    }));
    const std::vector<pid_t> children = ChildrenOf(runner.pid());
    ASSERT_EQ(children.size(), 2u);
    runner.signal(SIGKILL);
    EXPECT_EQ(runner.finish(), -1);
    const bool ended = QTest::qWaitFor(
        [&] { return std::all_of(children.begin(), children.end(), Ended); }, 10000);
    for (const pid_t child : children) {
        if (!Ended(child)) ::kill(child, SIGKILL);
    }
    ASSERT_TRUE(ended) << "a reader's process outlived its parent";
    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(ReaderName(reader).toStdString());
        const QStringList record =
            RecordLines(FileContent(readerPath(reader, QStringLiteral("TestSession.csv"))));
        // The header, the card, and the save of its log that its end brought.
        ASSERT_EQ(record.size(), 3) << record.join(u'\n').toStdString();
        EXPECT_TRUE(record[2].contains(QStringLiteral(",SAVED,"))) << record[2].toStdString();
        EXPECT_TRUE(FileContent(readerPath(reader, QStringLiteral("TestResult_0001.log")))
                        .contains("Receive Data: "));
        for (const QString& line : record) {
            EXPECT_FALSE(line.startsWith(QStringLiteral("(cut)"))) << line.toStdString();
            EXPECT_EQ(line.count(u','), 17) << line.toStdString();
        }
        const QByteArray traced = FileContent(readerPath(reader, QStringLiteral("PcScLog.txt")));
        EXPECT_TRUE(traced.contains("InitReader_WIN")) << traced.left(200).toStdString();
        EXPECT_TRUE(traced.endsWith("CloseLibrary_WIN Enter\r\n"))
            << traced.size() << " bytes, ending: " << traced.right(200).toStdString();
    }
}

// Output that cannot be written is an error, however little there is to write.
TEST_F(RunnerEnds, StdoutThatCannotBeWrittenEndsWithAMessageAndStatusTwo) {
    bench.insert(0);
    bench.insert(1);
    const QStringList cases[] = {
        {"--help"},
        {"--version"},
        {"--json", "--cards", "1", "--countdown", "1", "--no-save"},
        {"--all-readers", "--cards", "1", "--countdown", "1", "--no-save"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        RunnerProcess runner(arguments, folder.path(), StdoutTo(QStringLiteral("/dev/full")));
        EXPECT_EQ(runner.finish(), 2) << runner.err().toStdString();
        EXPECT_EQ(runner.err().count(
                      QStringLiteral("qel-bench-run: write error: No space left on device\n")),
                  1)
            << runner.err().toStdString();
    }
}

// pcscd stopped after a failed card and not back within --service-wait: with one reader or
// several, the service lost wins over the card. The last reader to end has no others that
// go on.
TEST_F(RunnerEnds, AServiceStoppedAfterAFailedCardGivesOneWithOneReaderOrSeveral) {
    const QStringList cases[] = {
        {"--reader", ReaderName(0)},
        {"--reader", ReaderName(0), "--reader", ReaderName(1)},
    };
    for (const QStringList& readers : cases) {
        SCOPED_TRACE(readers.join(u' ').toStdString());
        bench.insert(0, {"--leave-after", "6"});
        RunnerProcess runner(
            readers + QStringList{"--countdown", "1", "--no-save", "--service-wait", "1"},
            folder.path());
        ASSERT_TRUE(runner.waitFor("the failed card's line", [&] {
            return runner.out().contains(QStringLiteral("FAILED"));
        }));
        bench.stop();
        EXPECT_EQ(runner.finish(40000), 1) << runner.err().toStdString();
        EXPECT_TRUE(runner.err().contains(QStringLiteral("the PC/SC library could not be opened")))
            << runner.err().toStdString();
        if (readers.size() > 2) {
            EXPECT_EQ(runner.err().count(QStringLiteral("ended with status 1")), 2)
                << runner.err().toStdString();
            EXPECT_EQ(runner.err().count(QStringLiteral("; the others go on.")), 1)
                << runner.err().toStdString();
        }
        bench.restart();
    }
}

// A read-only output folder is told as such before any card is tested, with one reader
// or several: results that would go nowhere are not tested for.
TEST_F(RunnerEnds, AReadOnlyOutputFolderIsRefusedBeforeTheFirstCard) {
    const QStringList cases[] = {
        {"--reader", ReaderName(0)},
        {"--reader", ReaderName(0), "--reader", ReaderName(1)},
        {"--reader", ReaderName(0), "--no-save"},
    };
    bench.insert(0);
    bench.insert(1);
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        RunnerProcess runner(arguments + QStringList{"--cards", "1", "--countdown", "1"},
                             out.path(), ReadOnly(out.path()));
        EXPECT_EQ(runner.finish(), 2) << runner.err().toStdString();
        EXPECT_EQ(runner.err(), QStringLiteral("qel-bench-run: output folder '%1' is read-only\n"
                                               "Try 'qel-bench-run --help'.\n")
                                    .arg(out.path()));
        EXPECT_EQ(runner.out(), QString());
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

// A run ended by a signal before the cards asked for never passes for a whole one: one
// reader stopped orderly, and a reader's child killed, which is told as such.
TEST_F(RunnerEnds, ARunCutShortByASignalEndsWithSix) {
    bench.insert(0);
    {
        RunnerProcess runner({"--cards", "2", "--countdown", "1", "--no-save"}, folder.path());
        ASSERT_TRUE(runner.waitFor("the card's line",
                                   [&] { return CardLines(runner.outLines()).size() == 1; }));
        runner.signal(SIGTERM);
        EXPECT_EQ(runner.finish(), 6) << runner.err().toStdString();
        EXPECT_TRUE(runner.err().contains(
            QStringLiteral("qel-bench-run: ended by a signal after 1 of 2 cards.")))
            << runner.err().toStdString();
    }
    bench.remove(0);

    RunnerProcess runner({"--all-readers", "--cards", "1", "--countdown", "1", "--no-save"},
                         folder.path());
    std::vector<pid_t> children;
    ASSERT_TRUE(runner.waitFor("a process per reader", [&] {
        children = ChildrenOf(runner.pid());
        return children.size() == 2 &&
               FileContent(QStringLiteral("/proc/%1/cmdline").arg(children[0])).contains("--json");
    }));
    ::kill(children[0], SIGKILL);
    ASSERT_TRUE(runner.waitFor("the killed reader's message", [&] {
        return runner.err().contains(QStringLiteral("ended by signal 9."));
    }));
    // The other reader goes on and tests its card.
    bench.insert(0);
    bench.insert(1);
    EXPECT_EQ(runner.finish(40000), 6) << runner.err().toStdString();
    EXPECT_EQ(runner.outLines().filter(QStringLiteral("     1  PASS  ")).size(), 1)
        << runner.out().toStdString();
    EXPECT_FALSE(runner.err().contains(QStringLiteral("could not be opened")))
        << runner.err().toStdString();
    EXPECT_EQ(runner.err().count(QStringLiteral("ended by signal 9.")), 1);
}

// Several readers accept by the run's Readername.txt, whatever a reader's own folder holds.
TEST_F(RunnerEnds, EveryReaderOfARunFollowsItsReaderNameFile) {
    WriteFile(path(QStringLiteral("Readername.txt")), "KVR480 0\n");
    for (int reader = 0; reader < 2; ++reader) {
        ASSERT_TRUE(QDir(folder.path()).mkpath(ReaderName(reader)));
        WriteFile(readerPath(reader, QStringLiteral("Readername.txt")), "OTHER\n");
        bench.insert(reader);
    }
    RunnerProcess runner({"--all-readers", "--cards", "1", "--countdown", "1", "--no-save"},
                         folder.path());
    EXPECT_EQ(runner.finish(40000), 0) << runner.err().toStdString();
    for (int reader = 0; reader < 2; ++reader) {
        EXPECT_EQ(
            runner.outLines().filter(ReaderName(reader) + QStringLiteral("     1  PASS")).size(), 1)
            << runner.out().toStdString();
    }
}

// What the command line alone decides ends the runner at once, before any library or
// bench: its answer on stdout with 0, or the fault and the hint on stderr with 2.
TEST(RunnerCommandLine, AnswersAndRefusalsWithTheirStatuses) {
    const QTemporaryDir folder;
    const QString hint = QStringLiteral("\nTry 'qel-bench-run --help'.\n");
    const struct {
        QStringList arguments;
        int status;
        QString out;
        QString err;
    } cases[] = {
        {{"--version"}, 0, QStringLiteral("qel-bench-run " QEL_UTILITY_VERSION "\n"), {}},
        {{"-V"}, 0, QStringLiteral("qel-bench-run " QEL_UTILITY_VERSION "\n"), {}},
        {{"-v"}, 2, {}, "qel-bench-run: Unknown option 'v'." + hint},
        {{"--non-stop", "-l", "5"},
         2,
         {},
         "qel-bench-run: --non-stop and --loop-count exclude each other" + hint},
        {{"--pse-loop", "--non-stop"},
         2,
         {},
         "qel-bench-run: --pse-loop and --non-stop exclude each other" + hint},
        {{"--service-wait", "soon"},
         2,
         {},
         "qel-bench-run: --service-wait takes a whole number from 0 on, not 'soon'" + hint},
        {{"--frobnicate"}, 2, {}, "qel-bench-run: Unknown option 'frobnicate'." + hint},
        {{"-x", "--y"}, 2, {}, "qel-bench-run: Unknown options: x, y." + hint},
        {{"--json=1"}, 2, {}, "qel-bench-run: Unexpected value after '--json'." + hint},
        {{"-n"}, 2, {}, "qel-bench-run: Missing value after '-n'." + hint},
        {{"-n5x"}, 2, {}, "qel-bench-run: --cards takes a whole number from 1 on, not '5x'" + hint},
        {{"--loop-count=0"},
         2,
         {},
         "qel-bench-run: --loop-count takes a whole number from 1 to 99, not '0'" + hint},
        {{"--version", "stray"}, 0, QStringLiteral("qel-bench-run " QEL_UTILITY_VERSION "\n"), {}},
        {{"stray"}, 2, {}, "qel-bench-run: unexpected argument 'stray'" + hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        RunnerProcess runner(c.arguments, folder.path());
        EXPECT_EQ(runner.finish(), c.status);
        EXPECT_EQ(runner.out(), c.out);
        EXPECT_EQ(runner.err(), c.err);
    }
    // The usage names the program, not the path it was started by.
    RunnerProcess help({"--help"}, folder.path());
    EXPECT_EQ(help.finish(), 0);
    EXPECT_TRUE(help.out().startsWith(QStringLiteral("Usage: qel-bench-run [options]\n")))
        << help.out().toStdString();
}

// Several readers are chosen from the service's list before any child starts: without a
// service, the run ends as one reader's does when the library cannot be opened.
TEST(RunnerCommandLine, SeveralReadersWithoutAServiceEndWithOne) {
    const QTemporaryDir folder;
    QProcessEnvironment noService = QProcessEnvironment::systemEnvironment();
    noService.insert(QStringLiteral("PCSCLITE_CSOCK_NAME"),
                     folder.filePath(QStringLiteral("none")));
    RunnerProcess runner({"--all-readers"}, folder.path(), noService);
    EXPECT_EQ(runner.finish(), 1);
    EXPECT_EQ(runner.err(), QStringLiteral("qel-bench-run: the PC/SC library could not be opened "
                                           "(XBR_PCSC_SCARDESTABLISHCONTEXT_ERR).\n"));
}

// A setting that cannot be used ends the run before the library, with the hint to --help,
// which tells where the settings come from.
TEST(RunnerCommandLine, UnusableSettingsEndWithTheHintToHelp) {
    const QTemporaryDir folder;
    const QTemporaryDir config;
    QDir(config.path()).mkpath(QStringLiteral("qelpcsctest"));
    WriteFile(config.filePath(QStringLiteral("qelpcsctest/settings.ini")),
              "[General]\nSessionRecord=maybe\n");
    QProcessEnvironment badPin = QProcessEnvironment::systemEnvironment();
    badPin.insert(QStringLiteral("QEL_TEST_CARD_PIN"), QStringLiteral("1234"));
    QProcessEnvironment badRecord = QProcessEnvironment::systemEnvironment();
    badRecord.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    const struct {
        QProcessEnvironment environment;
        const char* problem;
    } cases[] = {
        {badPin, "QEL_TEST_CARD_PIN must hold exactly eight ASCII digits"},
        {badRecord, "must be true or false (1 or 0, on or off, yes or no)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        RunnerProcess runner({}, folder.path(), c.environment);
        EXPECT_EQ(runner.finish(), 2);
        EXPECT_TRUE(runner.err().startsWith(QStringLiteral("qel-bench-run: cannot start: ")));
        EXPECT_TRUE(runner.err().contains(QLatin1String(c.problem))) << runner.err().toStdString();
        EXPECT_TRUE(runner.err().endsWith(QStringLiteral("\nTry 'qel-bench-run --help'.\n")))
            << runner.err().toStdString();
    }
}

// The runner holds the test PIN: however the shell around it allows core files, it writes
// none, also while it waits for a card.
TEST_F(RunnerEnds, TheRunnerWritesNoCoreFile) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
    if (limit.rlim_max == 0) GTEST_SKIP() << "core files are forbidden here already";
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &limit), 0);
    RunnerProcess runner({"--reader", ReaderName(0)}, folder.path());
    const QString limits = QStringLiteral("/proc/%1/limits").arg(runner.pid());
    QString seen;
    EXPECT_TRUE(runner.waitFor("the core file limit at 0", [&] {
        seen = QString::fromLatin1(FileContent(limits));
        return QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0\\s"))
            .match(seen)
            .hasMatch();
    })) << seen.toStdString();
}

}  // namespace
}  // namespace qel::e2e
