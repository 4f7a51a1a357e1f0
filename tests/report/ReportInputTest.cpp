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
        EXPECT_EQ(inPage.join(u'\n'), c.problems.join(u'\n'));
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
        EXPECT_EQ(errLines.mid(0, shown.size()).join(u'\n'), onStderr.join(u'\n'));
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

}  // namespace
}  // namespace qel::report_test
