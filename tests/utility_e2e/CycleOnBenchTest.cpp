// The test cycle through the real PC/SC service: passing cards, cards that leave or answer
// oddly, a reader that another program holds, and the non-stop mode.
#include <QObject>
#include <algorithm>
#include <array>

#include "UtilityOnBench.h"

namespace qel::e2e {
namespace {

// The log's name for a failed transmit; EndsOnTransmitFailure expects it both alone as the page's
// last line and followed by " of Receive Data.".
const QString kTransmitFailure = QStringLiteral("XBR_PCSC_SCARDTRANSMIT_ERR");
const QColor kPassColor(255, 0, 0);
const QColor kFailColor(0, 0, 128);

// Offers T=0 and T=1 (the service picks T=1), and T=0 only.
const char* const kT1Atr = "3B 8F 80 01 51 45 4C 20 56 43 41 52 44 20 31 2E 32 2E 30 27";
const char* const kT0Atr = "3B 0F 51 45 4C 20 56 43 41 52 44 20 30 2E 30 2E 30";

using CycleOnBench = UtilityOnBench;

::testing::AssertionResult EndsOnTransmitFailure(const QStringList& page) {
    // Both conditions must hold, and an empty page fails at once; a failure prints the whole page
    // so the log can be read in the test output.
    if (!page.isEmpty() && page.last() == kTransmitFailure &&
        page.contains(kTransmitFailure + QStringLiteral(" of Receive Data."))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << page.join(u'\n').toStdString();
}

// The log of a passed card: the ATR, the four opening commands, then one write and one read
// of the same record in each pass, the record number going on from `firstRecord`.
void ExpectPassedRun(const QStringList& lines, const char* atr, int firstRecord) {
    // 22 lines are two ATR lines plus a sent and a received line for each of 10 commands: 4
    // opening commands and then 3 passes of one write and one read.
    ASSERT_EQ(lines.size(), 22) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ATR:"));
    EXPECT_EQ(lines[1], QString::fromLatin1(atr) + u' ');
    const QStringList opening{"Send Data: 00 A4 03 00 ", "Send Data: 00 20 00 10 08 ",
                              "Send Data: 00 A4 01 00 ", "Send Data: 00 A4 02 00 "};
    for (qsizetype i = 0; i < 10; ++i) {
        const QString& sent = lines[2 + 2 * i];
        EXPECT_TRUE(sent.startsWith(i < 4 ? opening[i] : QStringLiteral("Send Data: 00 ")))
            << sent.toStdString();
        EXPECT_TRUE(lines[3 + 2 * i].startsWith(QStringLiteral("Receive Data: ")));
    }
    // Three passes, so three consecutive record numbers. Both the writes (D2) and the reads (B2)
    // must name the same records.
    const std::vector<int> records{firstRecord, firstRecord + 1, firstRecord + 2};
    EXPECT_EQ(RecordNumbersSent(lines, QStringLiteral("D2")), records);
    EXPECT_EQ(RecordNumbersSent(lines, QStringLiteral("B2")), records);
    for (qsizetype pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(TracedBytes(lines[10 + 4 * pass]).mid(5), RecordPattern());
        EXPECT_EQ(TracedBytes(lines[13 + 4 * pass]), RecordPattern() + QByteArray("\x90\x00", 2))
            << "record " << firstRecord + pass << " read back";
    }
}

TEST_F(CycleOnBench, PassedCardsWriteAndReadTheirRecordsAndTheNextCardGoesOn) {
    bench.insert(0, {"--atr", kT1Atr});
    startWithReader(0);
    ASSERT_TRUE(awaitRunEnd());
    // The first card on a fresh start writes records 1 to 3.
    ExpectPassedRun(logLines(), kT1Atr, 1);
    EXPECT_EQ(panel.testResult, QStringLiteral("PASS"));
    EXPECT_EQ(panel.testResultColor, kPassColor);
    bool isNumber = false;
    EXPECT_GT(panel.performance.toDouble(&isNumber), 0.0) << panel.performance.toStdString();
    EXPECT_TRUE(isNumber) << panel.performance.toStdString();
    EXPECT_EQ(state().connection.dwActiveProtocol, static_cast<uint32_t>(SCARD_PROTOCOL_T1));
    EXPECT_NE(state().connection.hCard, 0U) << "a passed card stays connected";

    // The time is taken before the removal, so the check after it shows that taking the card out
    // left the time untouched.
    const QString seconds = panel.performance;
    ASSERT_TRUE(removeCard(0));
    // Shown until the next card is found.
    EXPECT_EQ(panel.testResult, QStringLiteral("PASS"));
    EXPECT_EQ(panel.performance, seconds);
    bench.insert(0, {"--atr", kT0Atr});
    ASSERT_TRUE(awaitRunEnd());
    // Record numbers go on from the previous card, so the second card starts at 4.
    ExpectPassedRun(logLines(), kT0Atr, 4);
    EXPECT_EQ(panel.testResult, QStringLiteral("PASS"));
    EXPECT_EQ(state().connection.dwActiveProtocol, static_cast<uint32_t>(SCARD_PROTOCOL_T0));
}

TEST_F(CycleOnBench, ACardThatLeavesDuringTheRunFailsItAndIsPoweredDown) {
    const struct {
        const char* leaveAfter;  // commands answered
        bool goodPass;
    } cases[] = {{"2", false}, {"6", true}};
    // One start for both cases: each case inserts into the same reader and relies on the previous
    // one having gone back to detection.
    startWithReader(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaveAfter);
        bench.insert(0, {"--leave-after", c.leaveAfter});
        ASSERT_TRUE(awaitRunEnd());
        EXPECT_EQ(panel.testResult, QStringLiteral("FAILED"));
        EXPECT_EQ(panel.testResultColor, kFailColor);
        EXPECT_EQ(state().connection.hCard, 0U) << "powered down";
        EXPECT_TRUE(EndsOnTransmitFailure(log->lastWith(kTransmitFailure)));
        // The time stays that of the last good pass, if there was one.
        EXPECT_EQ(panel.performance.isEmpty(), !c.goodPass) << panel.performance.toStdString();
        // The card is gone already: the removal watch goes straight back to detection.
        ASSERT_TRUE(waitFor("return to card detection",
                            [&] { return controller().cardDetectTimer().isActive(); }));
        EXPECT_EQ(panel.status, QStringLiteral("Detecting Card ......."));
    }
}

TEST_F(CycleOnBench, AReaderHeldExclusivelyElsewhereStopsTheCycleUntilItIsChosenAgain) {
    bench.insert(0);
    SCARDCONTEXT other = 0;
    // A second context of the test's own connects to the reader before the window does, so the
    // window's connect is refused.
    ASSERT_EQ(InitLibrary_WIN(&other), XBR_SUCCESS);
    SCARDHANDLE held = 0;
    uint32_t protocol = 0;
    uint32_t readerState = 0;
    std::array<uint8_t, XBR_ATR_CAPACITY> atr{};
    // In: the buffer's capacity. The call may overwrite it with the ATR's real length.
    uint32_t atrLength = atr.size();
    ASSERT_EQ(InitReader_WIN(other, test::VirtualBench::readerName(0).c_str(), &held, &protocol,
                             &readerState, atr.data(), &atrLength),
              XBR_SUCCESS);

    startWithReader(0);
    ASSERT_TRUE(waitFor("power-up failure", [&] { return panel.status == kPowerUpFailed; }));
    // The refused connect is the only line logged: no ATR and no command.
    EXPECT_EQ(logLines(), QStringList{"XBR_PCSC_SCARDCONNECT_ERR"});
    EXPECT_EQ(panel.testResult, QStringLiteral("FAILED"));
    EXPECT_EQ(state().connection.hCard, 0U);
    // Without "Auto Reload" the reload countdown stops itself at its first tick.
    ASSERT_TRUE(waitFor("the reload countdown to stop",
                        [&] { return !controller().decTimeTimer().isActive(); }));
    // With every cycle timer idle, nothing restarts the cycle on its own; only a new choice of the
    // reader does.
    for (QTimer* timer : {&controller().cardDetectTimer(), &controller().waitTimeTimer(),
                          &controller().cardDrawTimer(), &controller().pseLoopTimer()}) {
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    }
    EXPECT_EQ(panel.status, kPowerUpFailed);
    EXPECT_EQ(panel.windowResets, 0);

    // The held connection is released first, or the new choice would fail the same way.
    EXPECT_EQ(CloseReader_WIN(held), XBR_SUCCESS);
    EXPECT_EQ(CloseLibrary_WIN(other), XBR_SUCCESS);
    panel.pick(0);
    controller().chooseReader();
    ASSERT_TRUE(awaitRunEnd());
    EXPECT_EQ(panel.testResult, QStringLiteral("PASS"));
}

TEST_F(CycleOnBench, AnAtrOfTwoBytesFailsWithoutACommand) {
    const struct {
        const char* atr;
        uint32_t length;
        bool tested;
    } cases[] = {{"3B 00", 2, false}, {"3B 01 00", 3, true}};
    startWithReader(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atr);
        bench.insert(0, {"--atr", c.atr, "-v"});
        ASSERT_TRUE(awaitRunEnd());
        EXPECT_EQ(state().connection.AtrLength, c.length) << "as the service passed it on";
        EXPECT_EQ(panel.testResult, c.tested ? QStringLiteral("PASS") : QStringLiteral("FAILED"));
        EXPECT_EQ(logLines().contains(QStringLiteral("ATR:")), c.tested);
        EXPECT_EQ(cardCommands(0).size(), c.tested ? 10U : 0U);
        EXPECT_NE(state().connection.hCard, 0U) << "left connected either way";
        // Each case removes its card, so the next insert meets an empty reader.
        ASSERT_TRUE(removeCard(0));
    }
}

TEST_F(CycleOnBench, NonStopRunKeepsTheLogShortAndEndsWhenTheCardIsPulled) {
    // Enough passes for the log to be emptied twice: past 256 lines, then at 256 kept.
    constexpr int kPassesBeforePull = 140;
    panel.loopNonStop = true;
    std::vector<int> linesAtPassStart;
    QObject watcher;
    QObject::connect(&controller().messageLog(), &MessageLog::lineAppended, &watcher,
                     [&](const QString& line) {
                         if (line.startsWith(QStringLiteral("Send Data: 00 D2 "))) {
                             // lineCount()-1 is the index the write's "Send Data" line got, i.e.
                             // the log's size when that pass began.
                             linesAtPassStart.push_back(controller().messageLog().lineCount() - 1);
                         }
                     });
    int passes = 0;
    // Called once per finished pass. The 140th call pulls the card, so the pass after it fails.
    panel.onRepaint = [&] {
        EXPECT_EQ(panel.testResult, QStringLiteral("PASS"));
        if (++passes == kPassesBeforePull) {
            try {
                // Errors from removing the card are recorded with ADD_FAILURE instead of being
                // thrown out of the repaint callback.
                bench.remove(0);
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        }
        // Should the card stay, counted passes end the run rather than the whole test.
        if (passes >= kPassesBeforePull + 20) panel.loopNonStop = false;
    };
    bench.insert(0);
    startWithReader(0);
    ASSERT_TRUE(awaitRunEnd());

    // Exactly 140 repaints: the pass that was cut off repainted nothing before the run ended.
    EXPECT_EQ(passes, kPassesBeforePull);
    EXPECT_EQ(panel.testResult, QStringLiteral("FAILED"));
    EXPECT_EQ(panel.testResultColor, kFailColor);
    EXPECT_TRUE(EndsOnTransmitFailure(log->lastWith(kTransmitFailure)));
    EXPECT_EQ(state().connection.hCard, 0U);
    // 141 starts are the 140 counted passes plus the one the pull cut off.
    ASSERT_EQ(linesAtPassStart.size(), static_cast<std::size_t>(kPassesBeforePull + 1));
    // 10 = 2 ATR lines + 8 lines of the four opening commands.
    EXPECT_EQ(linesAtPassStart.front(), 10) << "the ATR and the four opening commands";
    // Each pass adds 4 lines. The highest start reached is 256 and the log was emptied to 0
    // exactly twice, which shows its length is bounded.
    EXPECT_EQ(*std::max_element(linesAtPassStart.begin(), linesAtPassStart.end()), 256);
    EXPECT_EQ(std::count(linesAtPassStart.begin(), linesAtPassStart.end(), 0), 2);
}

}  // namespace
}  // namespace qel::e2e
