// Automatic result files and the automatic reload, card after card on the real service.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "UtilityOnBench.h"

namespace qel::e2e {
namespace {

QByteArray ReadFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QString ResultFile(int number) {
    return QStringLiteral("TestResult_%1.log").arg(number, 4, 10, QChar(u'0'));
}

using AutoSaveOnBench = UtilityOnBench;

// A result file of the operator's own, number 4, sits in the folder from the start: the
// third card then finds 1, 2 and 4 taken.
TEST_F(AutoSaveOnBench, EachRemovedCardIsSavedUnderTheLowestFreeNumber) {
    const QByteArray operatorsFile("kept as it was\r\n");
    {
        QFile file(ResultFile(4));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(operatorsFile);
    }
    panel.autoSave = true;
    panel.setLoopCountText(QStringLiteral("1"));
    startWithReader(0);
    for (int card = 1; card <= 3; ++card) {
        SCOPED_TRACE(card);
        bench.insert(0);
        ASSERT_TRUE(awaitRunEnd());
        ASSERT_EQ(panel.testResult, QStringLiteral("PASS"));
        const QStringList cardsLog = logLines();
        ASSERT_EQ(cardsLog.size(), 2 + 8 + 4);
        ASSERT_TRUE(removeCard(0));
        EXPECT_TRUE(logLines().isEmpty());
        EXPECT_EQ(ReadFile(ResultFile(card)), (cardsLog.join(QStringLiteral("\r\n")) + "\r\n"));
    }
    EXPECT_EQ(ReadFile(ResultFile(4)), operatorsFile);
    EXPECT_EQ(QDir().entryList({"TestResult_*"}, QDir::Files),
              (QStringList{ResultFile(1), ResultFile(2), ResultFile(3), ResultFile(4)}));
}

using AutoReloadOnBench = UtilityOnBench;

// The reload selects the chosen reader, slot 1, again by itself.
TEST_F(AutoReloadOnBench, ADelayOfOneShowsZeroThenReloadsAndTestsTheCardAgain) {
    panel.autoReload = true;
    panel.autoReloadDelay = QStringLiteral("1");
    bench.insert(1);
    startWithReader(1);
    ASSERT_TRUE(waitFor("the reload", [&] { return panel.windowResets > 0; }));
    // The reload itself empties the row.
    EXPECT_EQ(panel.decTimeTexts, (QStringList{"0 Sec", ""}));
    EXPECT_EQ(log->pagesWith(QStringLiteral("ATR:")), 1);

    ASSERT_TRUE(waitFor("the second test run", [&] {
        return log->pagesWith(QStringLiteral("ATR:")) == 2 &&
               controller().cardDrawTimer().isActive();
    }));
    EXPECT_EQ(panel.windowResets, 1);
    EXPECT_EQ(panel.selectedIndex, 1) << "the reader is chosen again by itself";
    EXPECT_EQ(panel.testResult, QStringLiteral("PASS"));
    const std::vector<int> records{4, 5, 6};
    EXPECT_EQ(RecordNumbersSent(logLines(), QStringLiteral("D2")), records)
        << "the record number goes on across the reload";
}

TEST_F(AutoReloadOnBench, RemovingTheCardCancelsThePendingReload) {
    constexpr int kDelay = 2;
    panel.autoReload = true;
    panel.autoReloadDelay = QString::number(kDelay);
    bench.insert(0);
    startWithReader(0);
    ASSERT_TRUE(awaitRunEnd());
    QElapsedTimer sinceRun;
    sinceRun.start();
    ASSERT_TRUE(waitFor("the countdown", [&] { return panel.decTime == QStringLiteral("1 Sec"); }));

    ASSERT_TRUE(removeCard(0));
    EXPECT_TRUE(panel.decTime.isEmpty());
    EXPECT_FALSE(controller().decTimeTimer().isActive());
    // Left running, the countdown would reload on its tick after the one that shows 0: watch
    // until well past that moment that nothing of it comes back.
    const qsizetype rowTexts = panel.decTimeTexts.size();
    const int reloadDue = (kDelay + 1) * 1000 + 700;
    EXPECT_FALSE(QTest::qWaitFor(
        [&] { return panel.windowResets > 0 || panel.decTimeTexts.size() > rowTexts; },
        std::max(0, reloadDue - static_cast<int>(sinceRun.elapsed()))))
        << panel.decTimeTexts.join(u'|').toStdString();
}

}  // namespace
}  // namespace qel::e2e
