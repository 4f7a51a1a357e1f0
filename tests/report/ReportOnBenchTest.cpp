// A day on the virtual bench, reported: qel-bench-run tests cards of each kind of ending in
// two readers, qel-bench-report makes the page of its JSON lines and its records (with a
// window's record beside them), and headless Chromium opens the page as a person would.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Chromium.h"
#include "ReportProcess.h"
#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::report_test {
namespace {

using e2e::FileContent;
using e2e::RunnerProcess;

int CardLinesOut(RunnerProcess& runner) {
    return static_cast<int>(runner.outLines().filter(QStringLiteral("\"kind\":\"card\"")).size());
}

// The rows of data (not the heading) of the table with this id.
int TableRows(const QString& dom, const QString& id) {
    const qsizetype start = dom.indexOf(QStringLiteral("<table id=\"%1\">").arg(id));
    const qsizetype end = dom.indexOf(QStringLiteral("</table>"), start);
    if (start < 0 || end < 0) return -1;
    return static_cast<int>(dom.mid(start, end - start).count(QStringLiteral("<tr><td")));
}

TEST(ReportOfABenchDay, ThePageOfARealSessionRendersItsChartsAndFailedCards) {
    test::VirtualBench bench;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString reader0 = QString::fromStdString(test::VirtualBench::readerName(0));
    const QString reader1 = QString::fromStdString(test::VirtualBench::readerName(1));
    const auto record = [&](const QString& reader) {
        return QString::fromUtf8(
            FileContent(QDir(folder.path()).filePath(reader + "/TestSession.csv")));
    };

    // Reader 0: a card whose SELECT is refused fails the strict verdict, then a good card.
    // Reader 1: a card that leaves mid-test, then a good card.
    bench.insert(0, {"--status", "A4=6A82"});
    bench.insert(1, {"--leave-after", "3"});
    RunnerProcess runner(
        {"--all-readers", "--strict", "--json", "--quiet", "--cards", "2", "--countdown", "1"},
        folder.path());
    ASSERT_TRUE(
        runner.waitFor("reader 0's verdict", [&] { return record(reader0).contains(",FAILED,"); }));
    bench.remove(0);
    ASSERT_TRUE(
        runner.waitFor("both failed cards' lines", [&] { return CardLinesOut(runner) == 2; }));
    bench.insert(0);
    bench.insert(1);
    ASSERT_TRUE(runner.waitFor("both good cards' verdicts", [&] {
        return record(reader0).contains(",PASS,") && record(reader1).contains(",PASS,");
    }));
    bench.remove(0);
    bench.remove(1);
    ASSERT_EQ(runner.finish(), 3) << runner.err().toStdString();
    {
        QFile json(QDir(folder.path()).filePath("run.jsonl"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(runner.out().toUtf8());
    }

    // The run's JSON and its two records hold the same four cards: counted once.
    ASSERT_TRUE(QDir(folder.path()).mkpath("pages"));
    const QString page = QDir(folder.path()).filePath("pages/day.html");
    const Finished report =
        RunReport({"run.jsonl", reader0 + "/TestSession.csv", reader1 + "/TestSession.csv",
                   QStringLiteral(QEL_REPORT_RECORDS "/window-original.csv"), "-o", page},
                  folder.path());
    ASSERT_EQ(report.status, 0) << report.err.toStdString();
    const QJsonObject figures = PageFigures(FileBytes(page));
    EXPECT_EQ(figures.value("duplicates").toInt(), 4);
    EXPECT_EQ(TallyText(figures.value("total").toObject()), "7 4 3 57.1");
    const QJsonArray failed = figures.value("failed").toArray();
    ASSERT_EQ(failed.size(), 3);
    QStringList failures;
    for (const auto& card : failed) {
        const QJsonObject c = card.toObject();
        failures << c.value("reader").toString() + ": " + c.value("failure").toString() + " at " +
                        c.value("command").toString();
        // Every failed card of the run has its result file, and the link reaches it.
        if (c.value("reader").toString() == reader1 ||
            c.value("failure").toString().startsWith("status")) {
            EXPECT_TRUE(
                QFile::exists(QDir(folder.path() + "/pages").filePath(c.value("link").toString())))
                << c.value("link").toString().toStdString();
        }
    }
    // The window's record was kept at another station, with a reader of the same name as the
    // bench's reader 0: each stands apart, named with its station.
    EXPECT_EQ(failures.filter(": " + reader0 + ": status 6A 82 at SelectPF").size(), 1)
        << failures.join(u'\n').toStdString();
    QStringList readers;
    for (const auto& row : figures.value("readers").toArray())
        readers << row.toObject().value("name").toString();
    EXPECT_EQ(
        readers.filter(QRegularExpression("^[^:]+: " + QRegularExpression::escape(reader0) + "$"))
            .size(),
        2)
        << readers.join(u'\n').toStdString();
    EXPECT_EQ(failures.filter(reader1 + ": ").size(), 1) << failures.join(u'\n').toStdString();

    if (!HaveChromium()) GTEST_SKIP() << "no chromium to open the page in";
    QTemporaryDir profile;
    const ChromiumRun opened = Chromium(profile.path(), {"--dump-dom"}, page);
    ASSERT_EQ(opened.status, 0);
    EXPECT_TRUE(opened.console.isEmpty()) << opened.console.join(u'\n').toStdString();
    const QString dom = QString::fromUtf8(opened.dom);
    EXPECT_TRUE(dom.contains(QStringLiteral("data-charts-rendered=\"5\"")))
        << dom.left(2000).toStdString();
    // Chart.js gives each canvas its drawn size.
    const QRegularExpression canvas(
        QStringLiteral("<canvas id=\"chart-[a-z]+\"[^>]* width=\"(\\d+)\" height=\"(\\d+)\""));
    int canvases = 0;
    for (auto it = canvas.globalMatch(dom); it.hasNext(); ++canvases) {
        const auto match = it.next();
        EXPECT_GT(match.captured(1).toInt(), 0);
        EXPECT_GT(match.captured(2).toInt(), 0);
    }
    EXPECT_EQ(canvases, 5);
    EXPECT_EQ(TableRows(dom, "failed"), 3);
    EXPECT_EQ(TableRows(dom, "headline"), 5);  // the bench's two, the window's two, all
    EXPECT_EQ(TableRows(dom, "files"), 4);
    EXPECT_EQ(Chromium(profile.path(), {"--screenshot=" QEL_REPORT_SCREENSHOT}, page).status, 0);
    EXPECT_GT(QFileInfo(QStringLiteral(QEL_REPORT_SCREENSHOT)).size(), 10000);
}

}  // namespace
}  // namespace qel::report_test
