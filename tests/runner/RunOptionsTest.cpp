// qel-bench-run's command line: defaults, every option, and each way it can be wrong.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QelVersion.h"
#include "QtPrinting.h"
#include "RunOptions.h"

using qel::ParsedCommandLine;
using qel::ParseRunOptions;
using Request = ParsedCommandLine::Request;

namespace {

// ParseRunOptions reads its list as argv, with the program's name first. The help test shows that
// this entry does not change the name it prints.
ParsedCommandLine Parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("qel-bench-run"));
    return ParseRunOptions(arguments);
}

}  // namespace

// The output folder and the reader-name file resolve against the test's current directory.
TEST(RunOptions, WithoutOptionsTheWindowsDefaults) {
    const ParsedCommandLine parsed = Parse({});
    ASSERT_EQ(parsed.request, Request::Run) << parsed.text.toStdString();
    const qel::RunOptions& o = parsed.options;
    EXPECT_TRUE(o.readers.isEmpty());
    EXPECT_FALSE(o.allReaders);
    EXPECT_EQ(o.cards, std::nullopt);
    EXPECT_EQ(o.loopCount, 3);
    EXPECT_FALSE(o.nonStop);
    EXPECT_EQ(o.countdownSeconds, 3);
    EXPECT_FALSE(o.autoReload);
    EXPECT_EQ(o.reloadDelaySeconds, 8);
    EXPECT_EQ(o.outputFolder, QDir::currentPath());
    EXPECT_TRUE(o.save);
    EXPECT_FALSE(o.pseLoop);
    EXPECT_FALSE(o.json);
    EXPECT_EQ(o.cardTimeoutSeconds, 60);
    EXPECT_EQ(o.serviceWaitSeconds, 30);
    EXPECT_FALSE(o.quiet);
    EXPECT_EQ(o.readerNameFile, QDir::current().filePath("Readername.txt"));
}

TEST(RunOptions, EveryOptionTakesItsValue) {
    const QTemporaryDir dir;
    // Short and long forms are mixed to show that both are accepted.
    const ParsedCommandLine parsed = Parse({"-r",
                                            "KVR480 00 ",
                                            "--reader",
                                            "Acme KVR480 00 01",
                                            "--cards",
                                            "5",
                                            "--loop-count",
                                            "99",
                                            "--countdown",
                                            "1",
                                            "--auto-reload",
                                            "--reload-delay",
                                            "20",
                                            "-o",
                                            dir.path() + "/./",
                                            "--no-save",
                                            "--json",
                                            "--card-timeout",
                                            "0",
                                            "--service-wait",
                                            "0",
                                            "-q",
                                            "--reader-name-file",
                                            "names.txt",
                                            "--junit",
                                            "report.xml"});
    ASSERT_EQ(parsed.request, Request::Run) << parsed.text.toStdString();
    const qel::RunOptions& o = parsed.options;
    // The readers are kept in the order given, and the entry text keeps its trailing space.
    EXPECT_EQ(o.readers, (QStringList{"KVR480 00 ", "Acme KVR480 00 01"}));
    EXPECT_EQ(o.cards, 5);
    EXPECT_EQ(o.loopCount, 99);
    EXPECT_EQ(o.countdownSeconds, 1);
    EXPECT_TRUE(o.autoReload);
    EXPECT_EQ(o.reloadDelaySeconds, 20);
    // Compared after cleanPath, since the "/./" the option was given with may be kept; it must
    // only name the same folder.
    EXPECT_EQ(QDir::cleanPath(o.outputFolder), dir.path());
    EXPECT_FALSE(o.save);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.cardTimeoutSeconds, 0);
    EXPECT_EQ(o.serviceWaitSeconds, 0);
    EXPECT_TRUE(o.quiet);
    // A relative reader-name file resolves against the current directory, not against the output
    // folder.
    EXPECT_EQ(o.readerNameFile, QDir::current().filePath("names.txt"));
    // From where the runner was started, which is no longer its folder once it runs.
    EXPECT_EQ(o.junitFile, QDir::current().filePath("report.xml"));

    // -n is --cards' short form; --non-stop is tested here because it excludes --loop-count, which
    // was given above.
    const ParsedCommandLine all = Parse({"--all-readers", "-n", "1", "--non-stop"});
    ASSERT_EQ(all.request, Request::Run);
    EXPECT_TRUE(all.options.allReaders);
    EXPECT_EQ(all.options.cards, 1);
    EXPECT_TRUE(all.options.nonStop);
    // --pse-loop gets a run of its own because it excludes --non-stop, --loop-count, --strict and
    // --script.
    const ParsedCommandLine pse = Parse({"--pse-loop"});
    ASSERT_EQ(pse.request, Request::Run);
    EXPECT_TRUE(pse.options.pseLoop);
}

TEST(RunOptions, HelpAndVersionGoToStdoutWithStatus0) {
    // --help still wins after a bad --cards value: the request is Help with status 0, not an
    // error.
    const ParsedCommandLine help = Parse({"--cards", "x", "--help"});
    EXPECT_EQ(help.request, Request::Help);
    EXPECT_EQ(help.exitStatus(), 0);
    for (const char* option :
         {"--reader", "--all-readers", "--cards", "--loop-count", "--non-stop", "--countdown",
          "--auto-reload", "--reload-delay", "--output", "--no-save", "--pse-loop", "--json",
          "--card-timeout", "--service-wait", "--quiet", "--junit", "-V, --version",
          "\nExit statuses, environment, settings and files: see qel-bench-run(1).\n"}) {
        // The last entry also checks the line that points to the manual page, with its line
        // breaks.
        EXPECT_TRUE(help.text.contains(QLatin1String(option))) << option;
    }
    // The program's name, wherever it was started from.
    EXPECT_TRUE(help.text.startsWith(QStringLiteral("Usage: qel-bench-run [options]\n")))
        << help.text.toStdString();
    // Started by a full path, the runner prints the same text byte for byte, so the usage line
    // names the program by a fixed name.
    EXPECT_EQ(ParseRunOptions({"/opt/build/runner/qel-bench-run", "--help"}).text, help.text);
    // The children's own option is no business of the operator's.
    EXPECT_FALSE(help.text.contains(QLatin1String("--reader-name-file")));
    const ParsedCommandLine version = Parse({"-V"});
    EXPECT_EQ(version.request, Request::Version);
    EXPECT_EQ(version.exitStatus(), 0);
    // The version line is the name, a space, the build's version macro and a newline.
    EXPECT_EQ(version.text, QStringLiteral("qel-bench-run " QEL_UTILITY_VERSION "\n"));
}

TEST(RunOptions, EachMistakeIsNamedAndEndsWithStatus2) {
    const QTemporaryDir dir;
    const QString file = dir.filePath("file");
    // A plain file that exists, to be refused as an output folder.
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    struct Case {
        QStringList arguments;
        QString problem;
    };
    // The numbers are refused as written, with no trimming and no hex: 2147483648 is one above the
    // largest int, so an overflow is refused rather than wrapped. --cards starts at 1;
    // --loop-count, --countdown and --reload-delay run from 1 to 99; --card-timeout and
    // --service-wait start at 0. A missing value and an unknown option get capitalised messages
    // with a full stop. --reload-delay without --auto-reload is refused even when its value is
    // valid. A --junit file in an absent folder is reported by its folder.
    const std::vector<Case> cases{
        {{"--cards", "0"}, "--cards takes a whole number from 1 on, not '0'"},
        {{"--cards", "-3"}, "--cards takes a whole number from 1 on, not '-3'"},
        {{"--cards", "five"}, "--cards takes a whole number from 1 on, not 'five'"},
        {{"--cards", "2147483648"}, "--cards takes a whole number from 1 on, not '2147483648'"},
        {{"--cards", " 5"}, "--cards takes a whole number from 1 on, not ' 5'"},
        {{"--cards"}, "Missing value after '--cards'."},
        {{"--loop-count", "100"}, "--loop-count takes a whole number from 1 to 99, not '100'"},
        {{"-l", "0x10"}, "--loop-count takes a whole number from 1 to 99, not '0x10'"},
        {{"--countdown", "0"}, "--countdown takes a whole number from 1 to 99, not '0'"},
        {{"--auto-reload", "--reload-delay", "1.5"},
         "--reload-delay takes a whole number from 1 to 99, not '1.5'"},
        {{"--reload-delay", "5"}, "--reload-delay goes with --auto-reload"},
        {{"--card-timeout", "-1"}, "--card-timeout takes a whole number from 0 on, not '-1'"},
        {{"--card-timeout", "1.5"}, "--card-timeout takes a whole number from 0 on, not '1.5'"},
        {{"--card-timeout", "none"}, "--card-timeout takes a whole number from 0 on, not 'none'"},
        {{"--card-timeout", "2147483648"},
         "--card-timeout takes a whole number from 0 on, not '2147483648'"},
        {{"--card-timeout"}, "Missing value after '--card-timeout'."},
        {{"--all-readers", "-r", "KVR480 00 "}, "--all-readers and --reader exclude each other"},
        {{"-r", "KVR480 00 ", "-r", "KVR480 00 "}, "reader 'KVR480 00 ' is named twice"},
        {{"-r", ""}, "--reader takes a reader's name"},
        {{"-o", dir.filePath("absent")},
         QStringLiteral("output folder '%1' is no folder").arg(dir.filePath("absent"))},
        {{"-o", file}, QStringLiteral("output folder '%1' is no folder").arg(file)},
        {{"--junit", dir.filePath("absent/r.xml")},
         QStringLiteral("the JUnit report's folder '%1' is no writable folder")
             .arg(dir.filePath("absent"))},
        {{"--junit", dir.path()}, "--junit takes a file's name"},
        {{"--frobnicate"}, "Unknown option 'frobnicate'."},
        // -v is the usual verbose, which this program has not.
        {{"-v"}, "Unknown option 'v'."},
        {{"--service-wait", "-1"}, "--service-wait takes a whole number from 0 on, not '-1'"},
        // Combinations where one option would be ignored.
        {{"--non-stop", "-l", "5"}, "--non-stop and --loop-count exclude each other"},
        {{"--pse-loop", "--non-stop"}, "--pse-loop and --non-stop exclude each other"},
        {{"--pse-loop", "--loop-count", "3"}, "--pse-loop and --loop-count exclude each other"},
        {{"--pse-loop", "--strict"}, "--pse-loop and --strict exclude each other"},
        {{"--pse-loop", "--script", "card.script"}, "--pse-loop and --script exclude each other"},
        {{"KVR480"}, "unexpected argument 'KVR480'"},
    };
    // Every case must give the Error request, the bad-option status and the same two-line text
    // around its problem.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ParsedCommandLine parsed = Parse(c.arguments);
        EXPECT_EQ(parsed.request, Request::Error);
        EXPECT_EQ(parsed.exitStatus(), qel::kExitBadOption);
        EXPECT_EQ(
            parsed.text,
            QStringLiteral("qel-bench-run: %1\nTry 'qel-bench-run --help'.\n").arg(c.problem));
    }
}

// A child of a run of several readers reads its command line with the same parser: it must
// get every option of the run as it was given, only its reader, output and JSON its own.
TEST(RunOptions, AChildsCommandLineCarriesTheRunsOptions) {
    const QTemporaryDir dir;
    // The reader's folder must exist, since an absent output folder is refused, as a case above
    // shows.
    const QString readerFolder = dir.filePath("Acme KVR480 00 01");
    ASSERT_TRUE(QDir().mkpath(readerFolder));
    // Together the runs give every option at least once: the defaults, every value option, --json
    // with --junit, --non-stop, and --strict with --script.
    const std::vector<QStringList> runs{
        {"--all-readers", "-o", dir.path()},
        {"-r",
         "KVR480 00 ",
         "-r",
         "KVR480 01 ",
         "-n",
         "7",
         "-c",
         "9",
         "--auto-reload",
         "--reload-delay",
         "30",
         "-o",
         dir.path(),
         "--no-save",
         "--pse-loop",
         "--card-timeout",
         "0",
         "--service-wait",
         "3",
         "--quiet"},
        {"--all-readers", "--card-timeout", "5", "--json", "-o", dir.path(), "--junit",
         dir.filePath("report.xml")},
        {"--all-readers", "--non-stop", "-o", dir.path()},
        {"--all-readers", "-l", "12", "--strict", "-o", dir.path(), "--script", "/srv/card.script"},
    };
    for (const QStringList& run : runs) {
        SCOPED_TRACE(run.join(u' ').toStdString());
        const ParsedCommandLine parent = Parse(run);
        ASSERT_EQ(parent.request, Request::Run) << parent.text.toStdString();
        // ChildArguments gives options only. Were a program name among them, the one that Parse
        // prepends would leave it as an unexpected argument.
        const ParsedCommandLine child = Parse(
            qel::ChildArguments(parent.options, QStringLiteral("Acme KVR480 00 01"), readerFolder));
        ASSERT_EQ(child.request, Request::Run) << child.text.toStdString();
        const qel::RunOptions& p = parent.options;
        const qel::RunOptions& c = child.options;
        EXPECT_EQ(c.readers, QStringList{"Acme KVR480 00 01"});
        EXPECT_FALSE(c.allReaders);
        // A child always has --json, even when the parent's run did not ask for it, as in the
        // first run.
        EXPECT_TRUE(c.json);
        EXPECT_EQ(c.outputFolder, readerFolder);
        // The parent's reader-name file, not one in the reader's folder.
        EXPECT_EQ(c.readerNameFile, QDir(dir.path()).filePath("Readername.txt"));
        EXPECT_EQ(c.readerNameFile, p.readerNameFile);
        EXPECT_EQ(c.cards, p.cards);
        EXPECT_EQ(c.loopCount, p.loopCount);
        EXPECT_EQ(c.nonStop, p.nonStop);
        EXPECT_EQ(c.countdownSeconds, p.countdownSeconds);
        EXPECT_EQ(c.autoReload, p.autoReload);
        EXPECT_EQ(c.reloadDelaySeconds, p.reloadDelaySeconds);
        EXPECT_EQ(c.save, p.save);
        EXPECT_EQ(c.pseLoop, p.pseLoop);
        EXPECT_EQ(c.cardTimeoutSeconds, p.cardTimeoutSeconds);
        EXPECT_EQ(c.serviceWaitSeconds, p.serviceWaitSeconds);
        EXPECT_EQ(c.quiet, p.quiet);
        EXPECT_EQ(c.strict, p.strict);
        EXPECT_EQ(c.scriptFile, p.scriptFile);
        // The run's JUnit report is the parent's alone to write.
        EXPECT_TRUE(c.junitFile.isEmpty());
    }
}
