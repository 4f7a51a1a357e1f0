// What qel-bench-report makes of the files it is given: both forms of the session record,
// the runner's JSON lines, and files that are broken, empty, foreign or missing.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include "ReportProcess.h"

namespace qel::report_test {
namespace {

const QString kRecords = QStringLiteral(QEL_REPORT_RECORDS);

class ReportInput : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    QString write(const QString& name, const QByteArray& content) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path(name);
    }
    QTemporaryDir folder;
};

QJsonObject Row(const QJsonArray& rows, const QString& name) {
    for (const auto& row : rows) {
        if (row.toObject().value(QStringLiteral("name")).toString() == name) return row.toObject();
    }
    return {};
}

// The window's record of the original ten columns (seconds as a German locale writes
// them) and the runner's of the current columns, read side by side into one page.
TEST_F(ReportInput, BothHeaderFormsOfTheRecordAreRead) {
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("page")));
    const Finished run = RunReport({kRecords + QStringLiteral("/window-original.csv"),
                                    kRecords + QStringLiteral("/runner-current.csv"), "-o",
                                    path(QStringLiteral("page/day.html"))},
                                   folder.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QJsonObject figures = PageFigures(FileBytes(path(QStringLiteral("page/day.html"))));
    const QJsonArray readers = figures.value(QStringLiteral("readers")).toArray();
    EXPECT_EQ(TallyText(Row(readers, QStringLiteral("Acme KVR480 00 00"))), "5 4 1 80");
    EXPECT_EQ(TallyText(Row(readers, QStringLiteral("Acme KVR480 00 01, bay \"B\""))), "1 0 1 0");
    EXPECT_EQ(TallyText(figures.value(QStringLiteral("total")).toObject()), "6 4 2 66.7");
    EXPECT_EQ(figures.value(QStringLiteral("days")).toArray().size(), 2);

    // Each hour from the first card's to the last's, with a gap where none was tested.
    const QJsonObject hours = figures.value(QStringLiteral("hours")).toObject();
    const QJsonArray labels = hours.value(QStringLiteral("labels")).toArray();
    ASSERT_EQ(labels.size(), 18);
    EXPECT_EQ(labels.first().toString(), "2026-12-15 16:00");
    EXPECT_EQ(labels.last().toString(), "2026-12-16 09:00");
    const QJsonArray reader0 =
        Row(hours.value(QStringLiteral("readers")).toArray(), QStringLiteral("Acme KVR480 00 00"))
            .value(QStringLiteral("yield"))
            .toArray();
    ASSERT_EQ(reader0.size(), 18);
    EXPECT_EQ(reader0[0].toDouble(), 100.0);
    EXPECT_TRUE(reader0[1].isNull());
    EXPECT_EQ(reader0[16].toDouble(), 100.0);  // 08:07, the window's good card
    EXPECT_NEAR(reader0[17].toDouble(), 66.7, 0.01);

    const QJsonArray files = figures.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("kind")).toString(),
              "session record, original columns");
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("kind")).toString(), "session record");

    // Only the current columns carry command times: three cards of one reader.
    const QJsonArray times = figures.value(QStringLiteral("commandTimes")).toArray();
    ASSERT_EQ(times.size(), 1);
    const QJsonObject t = times[0].toObject();
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4")
                  .arg(t.value("cards").toInt())
                  .arg(t.value("median").toInteger())
                  .arg(t.value("p95").toInteger())
                  .arg(t.value("max").toInteger()),
              "3 200 900 1200");

    // The failed cards with the file their SAVED line named, linked from the page's folder.
    const QJsonArray failed = figures.value(QStringLiteral("failed")).toArray();
    ASSERT_EQ(failed.size(), 2);
    const QJsonObject window = failed[0].toObject();
    EXPECT_EQ(window.value("failure").toString(), "XBR_PCSC_SCARDTRANSMIT_ERR");
    EXPECT_EQ(window.value("command").toString(), "ReadRec");
    EXPECT_EQ(window.value("file").toString(), "TestResult_0002.log");
    EXPECT_EQ(QDir::cleanPath(QDir(path("page")).filePath(window.value("link").toString())),
              QDir::cleanPath(kRecords + QStringLiteral("/TestResult_0002.log")));
    EXPECT_EQ(failed[1].toObject().value("failure").toString(), "status 6A 82");
    const QJsonArray byCommand = figures.value("failures").toObject().value("byCommand").toArray();
    EXPECT_EQ(byCommand.size(), 2);
}

const QByteArray kHeader =
    "Time,Reader,ATR,Verdict,Seconds,Commands,First failure,At command,Responses not 90 00,"
    "Result file\r\n";
const QByteArray kPass = "2026-12-16T09:00:00+01:00,R,3B 00,PASS,0.5,41,,,0,\r\n";
const QByteArray kJsonCard =
    R"({"kind":"card","card":1,"time":"2026-12-16T10:00:00+01:00","reader":"J","atr":"3B 00",)"
    R"("verdict":"FAILED","seconds":null,"commands":2,"firstFailure":"status 6A 82",)"
    R"("failedCommand":"SelectPF","resultFile":""})";

// A card as qel-bench-run printed it before its objects had kinds.
const QByteArray kEarlierJsonCard =
    R"({"atr":"3B 8F 80 01","card":1,"commands":10,"failedCommand":"","firstFailure":"",)"
    R"("reader":"Acme KVR480 00 00","responsesNot9000":0,"resultFile":"TestResult_0001.log",)"
    R"("seconds":0.002081311,"secondsText":"0.002081311","time":"2026-12-16T20:33:23+00:00",)"
    R"("verdict":"PASS"})";

// Each bad input is named with its file and line on stderr and in the page, the rest is
// read, and the exit status tells whether anything was skipped (1) or nothing read (2).
TEST_F(ReportInput, BadInputIsNamedAndTheRestIsReported) {
    const struct {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> files;  // an empty name: a missing file
        int status;
        int cards;
        QStringList problems;  // as the page and stderr give them, after the folder
    } cases[] = {
        {"a broken line between good ones",
         {{"a.csv", kHeader + kPass + "2026-12-16T09:01:00+01:00,R,3B 00,PASS\r\n" + kPass}},
         1,
         2,
         {"a.csv:3: 4 fields where the header has 10"}},
        {"a bad time and an unknown verdict",
         {{"a.csv", kHeader + "yesterday,R,3B,PASS,1,1,,,0,\r\n" + kPass +
                        "2026-12-16T09:00:00+01:00,R,3B,MAYBE,1,1,,,0,\r\n"}},
         1,
         1,
         {"a.csv:2: bad time \"yesterday\"", "a.csv:4: unknown verdict \"MAYBE\""}},
        {"a quoted field over two lines counts both",
         {{"a.csv", kHeader + "2026-12-16T09:00:00+01:00,\"R\nX\",3B,PASS\r\n" + kPass}},
         1,
         1,
         {"a.csv:2: 4 fields where the header has 10"}},
        {"an unknown header beside a good file",
         {{"a.csv", "When,Who,What\r\n" + kPass}, {"b.csv", kHeader + kPass}},
         1,
         1,
         {"a.csv:1: unknown header \"When,Who,What\""}},
        {"an empty file alone", {{"a.csv", ""}}, 2, 0, {"a.csv:1: empty file, no header"}},
        {"a missing file beside a good one",
         {{"", ""}, {"b.csv", kHeader + kPass}},
         1,
         1,
         {"gone.csv: No such file or directory"}},
        {"a missing file alone", {{"", ""}}, 2, 0, {"gone.csv: No such file or directory"}},
        {"JSON lines with a summary and a torn line",
         {{"run.jsonl", kJsonCard + "\n{\"kind\":\"summary\",\"cards\":1}\n{\"kind\":\"ca\n"}},
         1,
         1,
         {"run.jsonl:3: not a JSON object"}},
        {"a card object that lacks what a card has",
         {{"run.jsonl", kJsonCard + "\n{\"kind\":\"card\",\"card\":2}\n"}},
         1,
         1,
         {"run.jsonl:2: not a card that reads"}},
        {"a file of anything but cards fills no page",
         {{"notes.jsonl", QByteArray("{ note\n").repeated(302)}},
         2,
         0,
         [] {
             QStringList lines;
             for (int line = 1; line <= 300; ++line) {
                 lines << QStringLiteral("notes.jsonl:%1: not a JSON object").arg(line);
             }
             return lines << QStringLiteral("... and 2 more, each on stderr");
         }()},
        {"numbers no bench measures: infinite, not a number, negative",
         {{"a.csv", kHeader + "2026-12-16T09:00:00+01:00,R,3B 00,PASS,inf,41,,,0,\r\n" + kPass +
                        "2026-12-16T09:00:00+01:00,R,3B 00,PASS,nan,41,,,0,\r\n" +
                        "2026-12-16T09:00:00+01:00,R,3B 00,PASS,-1,41,,,0,\r\n" +
                        "2026-12-16T09:00:00+01:00,R,3B 00,PASS,0.5,-1,,,0,\r\n"},
          {"run.jsonl", QByteArray(kJsonCard).replace("\"seconds\":null", "\"seconds\":-0.5") +
                            "\n" +
                            QByteArray(kJsonCard).replace(
                                "\"seconds\":null", "\"seconds\":null,\"secondsText\":\"inf\"")}},
         1,
         1,
         {"a.csv:2: bad seconds \"inf\"", "a.csv:4: bad seconds \"nan\"",
          "a.csv:5: bad seconds \"-1\"", "a.csv:6: bad command count \"-1\"",
          "run.jsonl:1: bad seconds \"-0.5\"", "run.jsonl:2: bad seconds \"inf\""}},
        {"a stray quote in a note line hides no later card",
         {{"a.csv", kHeader + kPass + "Operator: reader 3 \"sticky, see log\r\n" +
                        kPass.repeated(1245) + "2026-12-16T09:01:00+01:00,R,3B 00,FAILED,,4,\"" +
                        "bay \"\"B\"\"\",Select,0,\r\n"}},
         1,
         1247,
         {"a.csv:3: 1 fields where the header has 10 (a quote left open; 1 line(s) passed over, "
          "read on from line 4)"}},
        {"a stray quote that a later line closes",
         {{"a.csv", kHeader + kPass + "2026-12-16T09:01:00+01:00,R,3B 00,PASS,\"0.5,41,,,0,\r\n" +
                        "a note\r\n" + kPass +
                        "2026-12-16T09:01:00+01:00,R,3B 00,FAILED,,4,\"x\",,0,\r\n"}},
         1,
         3,
         {"a.csv:3: 5 fields where the header has 10 (a quote left open; 2 line(s) passed over, "
          "read on from line 5)"}},
        {"a file named twice is read once",
         {{"a.csv", kHeader + kPass}, {"a.csv", kHeader + kPass}},
         0,
         1,
         {}},
        {"every file whole, JSON of a runner from before the kinds too",
         {{"a.csv", kHeader + kPass}, {"run.jsonl", kJsonCard + "\n" + kEarlierJsonCard}},
         0,
         3,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir here;
        QStringList arguments{"-o", QDir(here.path()).filePath("r.html")};
        for (const auto& [name, content] : c.files) {
            if (name.isEmpty()) {
                arguments << QStringLiteral("gone.csv");
                continue;
            }
            QFile file(QDir(here.path()).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
            arguments << name;
        }
        const Finished run = RunReport(arguments, here.path());
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        const QJsonObject figures = PageFigures(FileBytes(QDir(here.path()).filePath("r.html")));
        ASSERT_FALSE(figures.isEmpty()) << "the page is written whatever was read";
        EXPECT_EQ(figures.value("total").toObject().value("cards").toInt(), c.cards);
        QStringList inPage;
        for (const auto& problem : figures.value("problems").toArray())
            inPage << problem.toString();
        EXPECT_EQ(inPage.join(u'\n').toStdString(), c.problems.join(u'\n').toStdString());
        // stderr names every problem, also those the page only counts.
        QStringList shown = c.problems;
        int more = 0;
        if (!shown.isEmpty() && shown.last().startsWith(QStringLiteral("... and "))) {
            more = shown.takeLast().split(u' ').value(2).toInt();
        }
        QStringList onStderr;
        for (const QString& problem : shown) onStderr << "qel-bench-report: " + problem;
        const QStringList errLines = run.err.trimmed().split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(errLines.size(), shown.size() + more);
        EXPECT_EQ(errLines.mid(0, shown.size()).join(u'\n').toStdString(),
                  onStderr.join(u'\n').toStdString());
    }
}

// Names from a file a person may have edited go into the page as data, never as markup.
TEST_F(ReportInput, RecordedTextCannotEndTheDataBlock) {
    const QByteArray evil = "</script><script>document.title='owned'</script><!--";
    write("a.csv", kHeader + "2026-12-16T09:00:00+01:00," + evil + ",3B,FAILED,,1," + evil +
                       "&amp;,Select,0,\r\n");
    const Finished run = RunReport({"a.csv", "-o", "r.html"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QByteArray html = FileBytes(path("r.html"));
    EXPECT_FALSE(html.contains("document.title='owned'</script>"));
    EXPECT_FALSE(html.contains("<!--"));
    const QJsonObject failed = PageFigures(html).value("failed").toArray()[0].toObject();
    EXPECT_EQ(failed.value("reader").toString(), QString::fromUtf8(evil));
    EXPECT_EQ(failed.value("failure").toString(), QString::fromUtf8(evil + "&amp;"));
}

TEST_F(ReportInput, CommandLineAndChartLibrary) {
    const Finished help = RunReport({"--help"}, folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: qel-bench-report")) << help.out.toStdString();
    const Finished version = RunReport({"--version"}, folder.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("qel-bench-report ")) << version.out.toStdString();
    const Finished none = RunReport({}, folder.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.err.contains("no file to read")) << none.err.toStdString();
    const Finished unknown = RunReport({"--colour", "a.csv"}, folder.path());
    EXPECT_EQ(unknown.status, 2);

    write("a.csv", kHeader + kPass);
    // The chart library is looked for where the option, else the variable, says.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QEL_CHART_LIBRARY", path("nowhere.js"));
    const Finished missing = RunReport({"a.csv"}, folder.path(), environment);
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(path("nowhere.js"))) << missing.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("report.html")));
    write("mine.js", "window.Chart = function () {}; // </script> in a comment");
    const Finished chosen =
        RunReport({"--chart-library", path("mine.js"), "a.csv"}, folder.path(), environment);
    EXPECT_EQ(chosen.status, 0) << chosen.err.toStdString();
    const QByteArray html = FileBytes(path("report.html"));
    EXPECT_TRUE(html.contains("window.Chart = function () {}; // <\\/script> in a comment"));
}

// The page never takes the place of what it is made of, nor of a file it did not write:
// the shell's glob after a forgotten name, the same name twice, a link to a record.
TEST_F(ReportInput, OutputThatIsAnInputOrNotAPageIsRefused) {
    ASSERT_TRUE(QDir(folder.path()).mkpath("out/a") && QDir(folder.path()).mkpath("out/b"));
    const QByteArray record = kHeader + kPass;
    write("out/a/TestSession.csv", record);
    write("out/b/TestSession.csv", record);
    write("TestSession.csv", record);
    write("notes.txt", "a day's notes\n");
    ASSERT_TRUE(QFile::link(path("TestSession.csv"), path("link.html")));
    const struct {
        const char* name;
        QStringList arguments;
        QString output;
    } refused[] = {
        {"the glob's first record as the page",
         {"-o", "out/a/TestSession.csv", "out/b/TestSession.csv"},
         "out/a/TestSession.csv"},
        {"the glob's first record, the same record read too",
         {"-o", "out/a/TestSession.csv", "out/a/TestSession.csv", "out/b/TestSession.csv"},
         "out/a/TestSession.csv"},
        {"the page named as the record",
         {"-o", "TestSession.csv", "TestSession.csv"},
         "TestSession.csv"},
        {"a link to the record", {"-o", "link.html", "TestSession.csv"}, "TestSession.csv"},
        {"a file of someone else's", {"-o", "notes.txt", "TestSession.csv"}, "notes.txt"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QByteArray before = FileBytes(path(c.output));
        const Finished run = RunReport(c.arguments, folder.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains("nothing written")) << run.err.toStdString();
        EXPECT_EQ(FileBytes(path(c.output)), before);
    }
    // A page of an earlier run is replaced, also one made before pages carried their mark.
    ASSERT_EQ(RunReport({"-o", "day.html", "TestSession.csv"}, folder.path()).status, 0);
    EXPECT_TRUE(FileBytes(path("day.html")).contains("<meta name=\"generator\""));
    QByteArray earlier = FileBytes(path("day.html"));
    earlier.replace("<meta name=\"generator\" content=\"qel-bench-report\">\n", "");
    write("day.html", earlier);
    write("a.csv", kHeader + kPass + kPass);
    const Finished again = RunReport({"-o", "day.html", "a.csv"}, folder.path());
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(
        PageFigures(FileBytes(path("day.html"))).value("total").toObject().value("cards").toInt(),
        2);
}

// A time that is no ISO 8601 time is refused before any database is asked, not read as
// the day's midnight.
TEST_F(ReportInput, MistypedTimesAreRefused) {
    const QString database = QStringLiteral("postgresql://report@127.0.0.1:1/none");
    for (const char* time : {"2026-12-17T6:00", "2026-12-17T25:00", "2026-12-17Tgarbage",
                             "2026-12-17T06:00 and more", "17.12.2026", "2026-13-01"}) {
        for (const char* option : {"--from", "--until"}) {
            SCOPED_TRACE(std::string(option) + " " + time);
            const Finished run = RunReport({"--record-db", database, option, time}, folder.path());
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(
                run.err.contains(QStringLiteral("%1 %2: not an ISO 8601 time").arg(option, time)))
                << run.err.toStdString();
            EXPECT_FALSE(QFile::exists(path("report.html")));
        }
    }
    // Good times pass on to the database, which is not there.
    for (const char* time : {"2026-12-17", "2026-12-17T06:00", "2026-12-17T06:00:30+01:00"}) {
        SCOPED_TRACE(time);
        const Finished run =
            RunReport({"--record-db", database, "--from", time, "--until", time}, folder.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains("cannot read the record database")) << run.err.toStdString();
    }
}

// What a record holds reaches the terminal as text: no escape sequence, no line of its own.
TEST_F(ReportInput, RecordTextOnStderrIsEscaped) {
    write("a.csv",
          kHeader + "2026-12-16T09:00:00+01:00,R,3B 00,\"\x1b]0;owned\x07\x1b[31m\",1,1,,,0,\r\n" +
              "2026-12-16T09:00:00+01:00,R,3B 00,\"X\nqel-bench-report: all "
              "read\xc2\x9b\",1,1,,,0,\r\n" +
              kPass);
    const Finished run = RunReport({"a.csv", "-o", "r.html"}, folder.path());
    EXPECT_EQ(run.status, 1);
    const QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
    EXPECT_EQ(lines[0].toStdString(),
              "qel-bench-report: a.csv:2: unknown verdict \"\\x1B]0;owned\\x07\\x1B[31m\"");
    EXPECT_EQ(
        lines[1].toStdString(),
        "qel-bench-report: a.csv:3: unknown verdict \"X\\x0Aqel-bench-report: all read\\x9B\"");
    // The page keeps the text as it was: it shows it as text.
    const QJsonArray problems = PageFigures(FileBytes(path("r.html"))).value("problems").toArray();
    EXPECT_TRUE(problems[0].toString().contains("\x1b]0;owned\x07"));
}

// Two stations' records with readers of one name and cards alike to the second stay two
// stations' cards; only the runner's JSON and the record of its own run hold the same card.
TEST_F(ReportInput, CardsOfTwoStationsAndOfTheRunnersJson) {
    const QString reader = QStringLiteral("Acme KVR480 00 00");
    QByteArray record = kHeader;
    QByteArray json;
    for (int i = 1; i <= 38; ++i) {
        const QByteArray time =
            "2026-12-16T09:" + QByteArray::number(i).rightJustified(2, '0') + ":00+01:00";
        const QByteArray file =
            "TestResult_" + QByteArray::number(i).rightJustified(4, '0') + ".log";
        const QByteArray verdict = i % 19 == 0 ? "FAILED" : "PASS";
        const QByteArray failure = i % 19 == 0 ? "status 6A 82" : "";
        record += time + ",Acme KVR480 00 00,3B 00," + verdict + ",0.5,41," + failure + ",,0,\r\n" +
                  time + ",Acme KVR480 00 00,3B 00,SAVED,,,,,," + file + "\r\n";
        json += R"({"kind":"card","card":)" + QByteArray::number(i) + R"(,"time":")" + time +
                R"(","reader":"Acme KVR480 00 00","atr":"3B 00","verdict":")" + verdict +
                R"(","seconds":0.5,"secondsText":"0.5","commands":41,"firstFailure":")" + failure +
                R"(","failedCommand":"","resultFile":"Acme KVR480 00 00/)" + file + "\"}\n";
    }
    // Each station's run of one reader in the runner's layout: the reader's folder in the
    // output folder, the JSON kept in the output folder of station-1 only.
    for (const char* station : {"station-1", "station-2"}) {
        const QString readerFolder = QStringLiteral("%1/out/%2").arg(station, reader);
        ASSERT_TRUE(QDir(folder.path()).mkpath(readerFolder));
        write(readerFolder + "/TestSession.csv", record);
        write(readerFolder + "/TestResult_0019.log", "log\n");
    }
    write("station-1/out/run.jsonl", json);
    ASSERT_TRUE(QDir(folder.path()).mkpath("pages"));
    const QString one = "station-1/out/" + reader + "/TestSession.csv";
    const QString two = "station-2/out/" + reader + "/TestSession.csv";
    const Finished run =
        RunReport({"station-1/out/run.jsonl", two, one, "-o", "pages/r.html"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject figures = PageFigures(FileBytes(path("pages/r.html")));
    EXPECT_EQ(figures.value("duplicates").toInt(), 38);
    EXPECT_EQ(TallyText(figures.value("total").toObject()), "76 72 4 94.7");
    const QJsonArray readers = figures.value("readers").toArray();
    ASSERT_EQ(readers.size(), 2);
    EXPECT_EQ(TallyText(Row(readers, "station-1/out: " + reader)), "38 36 2 94.7");
    EXPECT_EQ(TallyText(Row(readers, "station-2/out: " + reader)), "38 36 2 94.7");
    // Every file's own cards, and how many of them a record counts.
    const QJsonArray files = figures.value("files").toArray();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].toObject().value("cards").toInt(), 38);
    EXPECT_EQ(files[0].toObject().value("elsewhere").toInt(), 38);
    EXPECT_EQ(files[1].toObject().value("cards").toInt(), 38);
    EXPECT_EQ(files[1].toObject().value("elsewhere").toInt(), 0);
    // The failed cards in the order they were tested, whichever file they came from; each
    // with its result file's whole path and a link that reaches it.
    const QJsonArray failed = figures.value("failed").toArray();
    ASSERT_EQ(failed.size(), 4);
    QStringList order;
    for (const auto& card : failed) {
        const QJsonObject c = card.toObject();
        order << c.value("time").toString().mid(11, 5) + " " +
                     c.value("reader").toString().section(u'/', 0, 0);
        EXPECT_TRUE(QFileInfo(c.value("path").toString()).isAbsolute());
        EXPECT_EQ(
            QFileInfo(QDir(path("pages")).filePath(c.value("link").toString())).canonicalFilePath(),
            QFileInfo(c.value("path").toString()).canonicalFilePath());
    }
    EXPECT_EQ(order.join(u','), "09:19 station-2,09:19 station-1,09:38 station-2,09:38 station-1");

    // The JSON alone, kept in its run's folder: links reach the files it names. Moved away
    // from them, it names them without a link to where they are not.
    ASSERT_EQ(RunReport({"station-1/out/run.jsonl", "-o", "pages/json.html"}, folder.path()).status,
              0);
    const QJsonObject beside =
        PageFigures(FileBytes(path("pages/json.html"))).value("failed").toArray()[0].toObject();
    EXPECT_EQ(
        QFileInfo(QDir(path("pages")).filePath(beside.value("link").toString()))
            .canonicalFilePath(),
        QFileInfo(path("station-1/out/" + reader + "/TestResult_0019.log")).canonicalFilePath());
    write("run.jsonl", json);
    ASSERT_EQ(RunReport({"run.jsonl", "-o", "pages/moved.html"}, folder.path()).status, 0);
    const QJsonObject moved =
        PageFigures(FileBytes(path("pages/moved.html"))).value("failed").toArray()[0].toObject();
    EXPECT_EQ(moved.value("file").toString(), reader + "/TestResult_0019.log");
    EXPECT_TRUE(moved.value("link").toString().isEmpty())
        << moved.value("link").toString().toStdString();
    // Moved away but given with its record: the record's file, linked.
    ASSERT_EQ(RunReport({"run.jsonl", one, "-o", "pages/both.html"}, folder.path()).status, 0);
    const QJsonObject both = PageFigures(FileBytes(path("pages/both.html")));
    EXPECT_EQ(both.value("duplicates").toInt(), 38);
    EXPECT_FALSE(both.value("failed").toArray()[0].toObject().value("link").toString().isEmpty());
}

// The test seconds of PASS cards, in bins that an outlier cannot flatten and that a single
// value does not spread over twenty seconds.
TEST_F(ReportInput, TestSecondsOfPassCardsInSaneBins) {
    const auto line = [](const char* verdict, double seconds) {
        return "2026-12-16T09:00:00+01:00,R,3B 00," + QByteArray(verdict) + "," +
               QByteArray::number(seconds, 'g', 10) + ",41,,,0,\r\n";
    };
    QByteArray day = kHeader;
    for (int i = 0; i < 2478; ++i) day += line("PASS", 0.9 + 0.3 * (i % 100) / 100.0);
    day += line("PASS", 45.0) + line("FAILED", 30.0);
    const struct {
        const char* name;
        QByteArray record;
        int cards;     // counted in the bins
        double first;  // the first edge
        double last;   // the last edge
        int over;      // cards in the bin past the last edge, -1 for none
    } cases[] = {
        {"one slow card among a day's", day, 2479, 0.9, 1.2, 1},
        {"one card of 3 ms", kHeader + line("PASS", 0.003), 1, 0.003, 0.0035, -1},
        {"all alike", kHeader + line("PASS", 1.5).repeated(5) + line("FAILED", 0.1), 5, 1.4, 1.6,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("a.csv", c.record);
        const Finished run = RunReport({"a.csv", "-o", "r.html"}, folder.path());
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QJsonObject seconds =
            PageFigures(FileBytes(path("r.html"))).value("seconds").toObject();
        EXPECT_EQ(seconds.value("cards").toInt(), c.cards);
        const QJsonArray edges = seconds.value("edges").toArray();
        ASSERT_GE(edges.size(), 2);
        EXPECT_NEAR(edges.first().toDouble(), c.first, 1e-9);
        EXPECT_NEAR(edges.last().toDouble(), c.last, 1e-9);
        const QJsonArray counts =
            seconds.value("readers").toArray()[0].toObject().value("counts").toArray();
        int total = 0;
        int fullest = 0;
        for (const auto& n : counts) {
            total += n.toInt();
            fullest = std::max(fullest, n.toInt());
        }
        EXPECT_EQ(total, c.cards);
        if (c.over > 0) {
            EXPECT_LT(fullest, c.cards / 10) << "one bin holds most of the cards";
        }
        if (c.over < 0) {
            EXPECT_TRUE(seconds.value("over").isNull());
            EXPECT_EQ(counts.size(), edges.size() - 1);
        } else {
            EXPECT_NEAR(seconds.value("over").toDouble(), edges.last().toDouble(), 1e-9);
            EXPECT_EQ(counts.last().toInt(), c.over);
        }
    }
}

}  // namespace
}  // namespace qel::report_test
