// The JUnit report of qel-bench-run as a CI server reads it: the runner on the virtual
// bench, its report read by a real parser of the format (Debian's python3-junitparser),
// held to the rules of the schema that a validating CI plugin checks, and against the
// runner's own JSON lines and summary.
#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "QtPrinting.h"
#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::e2e {
namespace {

QList<QJsonObject> JsonCards(const QStringList& lines) {
    return JsonOfKind(lines, QStringLiteral("card"));
}

// The report as the parser read it; an empty object when it could not (its reason in the
// test's failure).
QJsonObject ParsedReport(const QString& file) {
    QProcess parser;
    // The interpreter the Debian package is installed for, whatever else is on PATH.
    parser.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QEL_JUNIT_READ), file});
    if (!parser.waitForFinished(20000) || parser.exitStatus() != QProcess::NormalExit ||
        parser.exitCode() != 0) {
        ADD_FAILURE() << "the parser refused " << file.toStdString() << ":\n"
                      << parser.readAllStandardError().toStdString() << "\nthe report:\n"
                      << FileContent(file).toStdString();
        return {};
    }
    const QJsonObject report = QJsonDocument::fromJson(parser.readAllStandardOutput()).object();
    // Every element and attribute as the schema of a validating CI plugin has them.
    QStringList outside;
    for (const QJsonValue& problem : report.value("outsideSchema").toArray())
        outside << problem.toString();
    EXPECT_TRUE(outside.isEmpty()) << outside.join(u'\n').toStdString() << "\nin the report:\n"
                                   << FileContent(file).toStdString();
    return report;
}

// The counts the report states, at its root and for each suite, are those the parser finds
// in its cases, and the root's are the runner's summary.
void ExpectCountsOf(const QJsonObject& report, const QJsonObject& summary) {
    EXPECT_EQ(report.value("tests").toInt(-1), summary.value("cards").toInt());
    EXPECT_EQ(report.value("failures").toInt(-1), summary.value("failed").toInt());
    EXPECT_EQ(report.value("errors").toInt(-1), 0);
    EXPECT_EQ(report.value("skipped").toInt(-1), 0);
    for (const QJsonValue& value : report.value("suites").toArray()) {
        const QJsonObject suite = value.toObject();
        SCOPED_TRACE(suite.value("name").toString().toStdString());
        for (const char* count : {"tests", "failures", "errors", "skipped"}) {
            EXPECT_EQ(suite.value(count).toInt(-1),
                      suite.value("counted").toObject().value(count).toInt(-2))
                << count;
        }
    }
}

// Each case as the runner's JSON line of the same card tells it: the name, the reader, the
// time (none when the card has none) and the result file.
void ExpectCaseOf(const QJsonObject& testCase, const QJsonObject& card,
                  const QString& outputFolder) {
    const QString reader = card.value("reader").toString();
    EXPECT_EQ(testCase.value("name").toString(), QStringLiteral("card %1 ATR %2 in %3")
                                                     .arg(card.value("card").toInt())
                                                     .arg(card.value("atr").toString(), reader));
    EXPECT_EQ(testCase.value("classname").toString(), reader);
    if (card.value("seconds").isNull()) {
        EXPECT_TRUE(testCase.value("time").isNull()) << testCase.value("time").toDouble();
    } else {
        EXPECT_LT(std::abs(testCase.value("time").toDouble() - card.value("seconds").toDouble()),
                  1e-6);
    }
    const QString resultFile =
        QDir(outputFolder).absoluteFilePath(card.value("resultFile").toString());
    EXPECT_EQ(testCase.value("systemOut").toString(), resultFile);
    EXPECT_TRUE(QFileInfo::exists(resultFile)) << resultFile.toStdString();
    EXPECT_EQ(testCase.value("passed").toBool(), card.value("verdict") == QStringLiteral("PASS"));
}

QJsonObject OnlyFailure(const QJsonObject& testCase) {
    const QJsonArray results = testCase.value("results").toArray();
    EXPECT_EQ(results.size(), 1);
    const QJsonObject failure = results.at(0).toObject();
    EXPECT_EQ(failure.value("kind").toString(), QStringLiteral("Failure"));
    return failure;
}

class JunitOnBench : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    test::VirtualBench bench;
    QTemporaryDir folder;
};

// Two readers, a suite each in the order given: a card that breaks a strict check is a
// failure named by the check and its command, a passed card has its time, and each case
// leads to its result file. A relative report's path is taken from where the runner was
// started, not from its output folder.
TEST_F(JunitOnBench, EachReaderIsASuiteOfItsCardsAsTheSummaryCountsThem) {
    bench.insert(0, {"--status", "A4=6A82", "--leave-after", "1"});
    bench.insert(1, {"--leave-after", "10"});
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("out")));
    RunnerProcess runner(
        {"--reader", ReaderName(0), "--reader", ReaderName(1), "--strict", "--json", "--cards", "1",
         "--countdown", "1", "-o", "out", "--junit", "junit.xml"},
        folder.path());
    EXPECT_EQ(runner.finish(40000), 3) << runner.err().toStdString();
    const QStringList lines = runner.outLines();
    const QList<QJsonObject> cards = JsonCards(lines);
    ASSERT_EQ(cards.size(), 2) << runner.out().toStdString();

    const QJsonObject report = ParsedReport(path("junit.xml"));
    ExpectCountsOf(report, JsonObject(lines.last()));
    const QJsonArray suites = report.value("suites").toArray();
    ASSERT_EQ(suites.size(), 2);
    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(reader);
        const QJsonObject suite = suites.at(reader).toObject();
        EXPECT_EQ(suite.value("name").toString(), ReaderName(reader));
        EXPECT_EQ(suite.value("hostname").toString(), QSysInfo::machineHostName());
        EXPECT_FALSE(suite.value("timestamp").toString().isEmpty());
        const QJsonArray cases = suite.value("cases").toArray();
        ASSERT_EQ(cases.size(), 1);
        const QJsonObject testCase = cases.at(0).toObject();
        const auto card = std::find_if(cards.begin(), cards.end(), [&](const QJsonObject& c) {
            return c.value("reader").toString() == ReaderName(reader);
        });
        ASSERT_NE(card, cards.end());
        ExpectCaseOf(testCase, *card, path("out"));
        if (reader == 0) {
            const QJsonObject failure = OnlyFailure(testCase);
            EXPECT_EQ(failure.value("message").toString(),
                      QStringLiteral("status 6A 82 at SelectPF"));
            EXPECT_EQ(failure.value("type").toString(), QStringLiteral("check"));
        } else {
            // To the millisecond, all that the schema's time of a suite holds.
            EXPECT_NEAR(suite.value("time").toDouble(), card->value("seconds").toDouble(), 0.0005);
        }
    }
}

// The report holds each card as soon as it is finished, and a SIGTERM in the middle of the
// next one leaves a whole report with that card as the failure the summary counts it as.
TEST_F(JunitOnBench, ARunEndedBySigtermLeavesAWholeReportOfItsCards) {
    const QString report = path("junit.xml");
    const QString trace = TraceOn(folder.path());
    bench.insert(0, {"--leave-after", "10"});
    RunnerProcess runner({"--json", "--countdown", "1", "--card-timeout", "0", "--junit", report},
                         folder.path());
    ASSERT_TRUE(
        runner.waitFor("the first card", [&] { return JsonCards(runner.outLines()).size() == 1; }));
    // Written with the card's line, before the run ends.
    EXPECT_EQ(ParsedReport(report).value("tests").toInt(), 1);

    // The sixth answer is traced; the seventh command is sent to a card that keeps quiet.
    const int before = JsonCards(runner.outLines())[0].value("commands").toInt();
    bench.insert(0, {"--mute-after", "6"});
    ASSERT_TRUE(runner.waitFor("the sixth answer", [&] {
        return FileContent(trace).count("PcSc_SR_WIN Enter") >= before + 7;
    }));
    runner.signal(SIGTERM);
    EXPECT_EQ(runner.finish(), 3) << runner.err().toStdString();
    const QStringList lines = runner.outLines();
    const QList<QJsonObject> cards = JsonCards(lines);
    ASSERT_EQ(cards.size(), 2) << runner.out().toStdString();

    const QJsonObject parsed = ParsedReport(report);
    ExpectCountsOf(parsed, JsonObject(lines.last()));
    const QJsonArray suites = parsed.value("suites").toArray();
    ASSERT_EQ(suites.size(), 1);
    const QJsonArray cases = suites.at(0).toObject().value("cases").toArray();
    ASSERT_EQ(cases.size(), 2);
    for (int i = 0; i < 2; ++i) ExpectCaseOf(cases.at(i).toObject(), cards[i], folder.path());
    const QJsonObject failure = OnlyFailure(cases.at(1).toObject());
    EXPECT_EQ(failure.value("message").toString(), QStringLiteral("interrupted at UpdateRec"));
    EXPECT_EQ(failure.value("type").toString(), QStringLiteral("interrupted"));
    // No temporary file of a rewrite is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList({"junit*", ".junit*"}, QDir::Files | QDir::Hidden),
              QStringList{"junit.xml"});
}

}  // namespace
}  // namespace qel::e2e
