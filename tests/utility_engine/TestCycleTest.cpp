/*
 * Drives qel::TestController through whole card cycles on top of EngineTest and the fake PC/SC
 * layer: detection, the countdown, the command run, the removal watch, and Reload, a new reader
 * choice and reset. Most tests call the tick methods by hand. They then read the outcome from
 * panel_, the message log, the fake's call records and which timers are active. Two tests let the
 * real timers run in the event loop instead. Looped cases start with fake_pcsc_reset and end with
 * reload or reset, so each case starts from detection with fresh counts.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <vector>

#include "EngineFixture.h"

namespace {

// Result colours checked below: red goes with PASS, navy with FAILED.
const QColor kRed(255, 0, 0);
const QColor kNavy(0, 0, 128);

class TestCycle : public EngineTest {
  protected:
    // A supported reader with a card, detected, with no wait left: the next
    // WaitTimeTimer tick runs the test.
    void DetectCard() {
        StartWithReader(true);
        // With a wait time of 0, detection already shows "0 Sec", and the next countdown tick
        // starts the test.
        panel_.waitTime = QStringLiteral("0");
        controller().lookForCard();
        // ASSERT in a helper only returns from the helper, so the calling test still runs on after
        // the failure is recorded.
        ASSERT_TRUE(controller().waitTimeTimer().isActive());
    }
    void RunTest() {
        DetectCard();
        // The test runs inside this one tick, and callers read its outcome as soon as it returns;
        // in non-stop runs only the first round does.
        controller().countDown();
    }
    // Instruction bytes of every command sent since the last reset of the service.
    std::vector<int> Instructions() const { return instructions_; }
    void RecordInstructions() {
        // The fake keeps only the latest command; the log's send lines hold them all.
        instructions_.clear();
        for (const QString& line : logLines()) {
            if (line.startsWith(QStringLiteral("Send Data: "))) {
                instructions_.push_back(line.mid(14, 2).toInt(nullptr, 16));
            }
        }
    }
    static void QueueGoodResponses(int count) {
        const unsigned char ok[] = {0x90, 0x00};
        // Each queued answer serves one command in order, so count good answers lead up to
        // whatever is queued next.
        for (int i = 0; i < count; ++i) fake_pcsc_push_response(ok, sizeof ok);
    }
    static void QueueFailingResponse() {  // longer than the room the utility offers
        const std::vector<unsigned char> tooLong(289, 0x00);
        fake_pcsc_push_response(tooLong.data(), tooLong.size());
    }

    std::vector<int> instructions_;
};

TEST_F(TestCycle, DetectionPollsUntilTheSelectedReaderHasACard) {
    StartWithReader(false);
    // A line written before detection shows that lookForCard empties the log as it starts looking.
    controller().messageLog().appendLine("old");
    controller().lookForCard();
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
    EXPECT_FALSE(controller().waitTimeTimer().isActive());

    // Only once the reader reports a present card does the look stop polling and start the
    // countdown.
    fake_pcsc_set_event_state(0, SCARD_STATE_PRESENT | 0x00050000);
    controller().lookForCard();
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
    EXPECT_TRUE(controller().waitTimeTimer().isActive());
    EXPECT_EQ(panel_.status, QStringLiteral("2 Sec"));
}

// The phase is the one answer to where the card stands, and the timer that waits for the
// phase's next tick is the only one running.
TEST_F(TestCycle, ThePhaseFollowsTheCardAlongItsRoadWithOnlyItsTimerRunning) {
    using qel::CardPhase;
    // Checks the controller's phase and that, of the five phase timers, only the one tied to that
    // phase runs; for Idle none may run.
    const auto expectPhase = [&](CardPhase phase) {
        EXPECT_EQ(controller().cardPhase(), phase);
        const struct {
            CardPhase phase;
            const char* timer;
        } timers[] = {{CardPhase::WaitingForCard, "CardDetectTimer"},
                      {CardPhase::CountingDown, "WaitTimeTimer"},
                      {CardPhase::NonStopRun, "NonStopRoundTimer"},
                      {CardPhase::PseLoop, "PseLoopTimer"},
                      {CardPhase::WaitingForRemoval, "CardDrawTimer"}};
        for (const auto& t : timers) {
            // Timers are found by object name, so renaming one breaks this lookup.
            const auto* timer = controller().findChild<QTimer*>(QString::fromLatin1(t.timer));
            ASSERT_NE(timer, nullptr) << t.timer;
            EXPECT_EQ(timer->isActive(), t.phase == phase) << t.timer;
        }
    };
    expectPhase(CardPhase::Idle);
    StartWithReader(true);
    expectPhase(CardPhase::WaitingForCard);
    panel_.waitTime = QStringLiteral("2");
    controller().lookForCard();
    expectPhase(CardPhase::CountingDown);
    // Wait time 2 traced: detection shows "1 Sec", this tick shows "0 Sec" and keeps the phase,
    // and the next tick runs the test.
    controller().countDown();
    expectPhase(CardPhase::CountingDown);
    controller().countDown();
    EXPECT_EQ(panel_.testResult, QStringLiteral("PASS"));
    expectPhase(CardPhase::WaitingForRemoval);
    // While the card is still present, the removal watch keeps waiting.
    controller().watchRemoval();
    expectPhase(CardPhase::WaitingForRemoval);
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
    controller().watchRemoval();
    expectPhase(CardPhase::WaitingForCard);

    // A non-stop run between two rounds; a stop ends it, and with it the cycle.
    fake_pcsc_set_event_state(0, SCARD_STATE_PRESENT | 0x00020000);
    panel_.loopNonStop = true;
    panel_.waitTime = QStringLiteral("0");
    controller().lookForCard();
    controller().countDown();
    expectPhase(CardPhase::NonStopRun);
    // leaveReader during a non-stop run stops every phase timer at once.
    controller().leaveReader();
    expectPhase(CardPhase::Idle);

    // A power-up that fails leaves nothing waiting until the reader is chosen again.
    panel_.loopNonStop = false;
    // Choosing the reader restarts detection; the failed connect then reports FAILED and starts no
    // removal watch.
    controller().chooseReader();
    fake_pcsc_set_event_state(0, SCARD_STATE_PRESENT | 0x00030000);
    fake_pcsc_set_result(FAKE_CONNECT, SCARD_E_NO_SMARTCARD);
    controller().lookForCard();
    controller().countDown();
    EXPECT_EQ(panel_.testResult, QStringLiteral("FAILED"));
    expectPhase(CardPhase::Idle);
    controller().reset();
    expectPhase(CardPhase::Idle);
}

TEST_F(TestCycle, AListingFailureDuringDetectionLeavesOnlyTheLatestNameInTheLog) {
    StartWithReader(false);
    fake_pcsc_set_result(FAKE_GET_STATUS_CHANGE, SCARD_E_TIMEOUT);
    // Two failed looks leave a single error line, because each look empties the log before writing
    // its own.
    controller().lookForCard();
    controller().lookForCard();
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("XBR_PCSC_SCARDGETSTATUSCHANGE_ERR")});
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
}

// A listing that fails on the open context means the service has gone: only a new
// context, which Reload opens, reaches it again.
TEST_F(TestCycle, ALostServiceStopsDetectionUntilAReloadReconnects) {
    const QString lost =
        QStringLiteral("PC/SC service lost. Press Reload to reconnect once it runs again.");
    StartWithReader(false);
    fake_pcsc_set_result(FAKE_LIST_READERS, SCARD_E_NO_SERVICE);
    controller().lookForCard();
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("XBR_PCSC_SCARDLISTREADERS_ERR")});
    // Panel texts are compared word for word throughout, so any change of wording has to be made
    // here too.
    EXPECT_EQ(panel_.status, lost);
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
    // Choosing the reader again neither changes the status nor restarts polling.
    controller().chooseReader();
    EXPECT_EQ(panel_.status, lost) << "choosing the reader again cannot help";
    EXPECT_FALSE(controller().cardDetectTimer().isActive());

    fake_pcsc_set_result(FAKE_LIST_READERS, SCARD_S_SUCCESS);
    // Once reload succeeds, the insert prompt returns and polling restarts.
    controller().reload();
    EXPECT_EQ(panel_.status, QStringLiteral("Card is not exist. Insert card please !!!"));
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
}

// Typing over the list box's text leaves no entry selected, and chooses nothing: detection
// and the power-up stay with the reader accepted last.
TEST_F(TestCycle, WithNoEntrySelectedTheAcceptedReaderIsDetectedAndPoweredUp) {
    StartWithReader(true);
    panel_.waitTime = QStringLiteral("0");
    panel_.selectedIndex = -1;
    controller().lookForCard();
    EXPECT_TRUE(controller().waitTimeTimer().isActive());
    controller().countDown();
    EXPECT_STREQ(fake_pcsc_record(FAKE_CONNECT)->reader, "Acme KVR480 00 00");
    EXPECT_EQ(panel_.testResult, QStringLiteral("PASS"));
}

TEST_F(TestCycle, TheCountdownShowsEachSecondAndTheTestStartsOneTickAfterZero) {
    const struct {
        const char* waitTime;
        QStringList shown;  // status after detection, then after each countdown tick
    } cases[] = {
        {"3", {"2 Sec", "1 Sec", "0 Sec"}},
        {"1", {"0 Sec"}},
        {"0", {"0 Sec"}},
    };
    // Cases worked: "3" shows 2, 1 and 0 seconds and tests on the third tick; "1" and "0" both
    // show "0 Sec" at once and test on the first tick.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitTime);
        fake_pcsc_reset();
        StartWithReader(true);
        panel_.waitTime = QString::fromLatin1(c.waitTime);
        panel_.testResult.clear();
        controller().lookForCard();
        QStringList shown{panel_.status};
        // The loop ends on the tick that sets a verdict; that tick's status is the testing text,
        // so it is left out of shown.
        while (panel_.testResult.isEmpty()) {
            controller().countDown();
            if (panel_.testResult.isEmpty()) shown.append(panel_.status);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(panel_.status, QStringLiteral("Testing Card .......")) << "no countdown left";
        // reload returns the controller to detection for the next case.
        controller().reload();
    }
}

TEST_F(TestCycle, ACountedRunPassesAndLeavesTheCardConnected) {
    panel_.loopCount = QStringLiteral("3");
    RunTest();
    RecordInstructions();
    // Ten instructions: four before the loop, then one pair per counted round, which gives three
    // pairs for a loop count of 3.
    EXPECT_EQ(Instructions(),
              (std::vector<int>{0xA4, 0x20, 0xA4, 0xA4, 0xD2, 0xB2, 0xD2, 0xB2, 0xD2, 0xB2}));
    EXPECT_EQ(
        logLines().mid(0, 2),
        (QStringList{"ATR:", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A "}));
    EXPECT_EQ(panel_.testResult, QStringLiteral("PASS"));
    EXPECT_EQ(panel_.testResultColor, kRed);
    bool isNumber = false;
    EXPECT_GE(panel_.performance.toDouble(&isNumber), 0.0);
    EXPECT_TRUE(isNumber) << panel_.performance.toStdString();
    // A passing run does not power the card down; the handle stays open while the removal watch
    // and the DecTimeTimer run.
    EXPECT_EQ(Calls(FAKE_DISCONNECT), 0);
    EXPECT_NE(state().connection.hCard, 0U);
    EXPECT_TRUE(controller().cardDrawTimer().isActive());
    EXPECT_TRUE(controller().decTimeTimer().isActive());
    EXPECT_FALSE(controller().waitTimeTimer().isActive());
    EXPECT_EQ(state().AutoReloadCountDown, 8);
    // The card is opened exclusively, on the full text of the accepted reader.
    EXPECT_EQ(fake_pcsc_record(FAKE_CONNECT)->share_mode,
              static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
    EXPECT_STREQ(fake_pcsc_record(FAKE_CONNECT)->reader, "Acme KVR480 00 00");
}

TEST_F(TestCycle, AFailingCommandEndsTheRunFailedAndPowersTheCardDown) {
    const struct {
        const char* name;
        int goodCommands;  // before the one that fails
        LONG disconnect;
        QStringList tail;
        bool performanceShown;
        bool cardKept;
    } cases[] = {
        {"VerifyPin",
         1,
         SCARD_S_SUCCESS,
         {"XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.", "", "XBR_PCSC_SCARDTRANSMIT_ERR"},
         false,
         false},
        {"third UpdateRec",
         8,
         SCARD_S_SUCCESS,
         {"XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.", "", "XBR_PCSC_SCARDTRANSMIT_ERR"},
         true,
         false},
        {"power-down fails too",
         8,
         SCARD_E_INVALID_HANDLE,
         {"XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.", "", "XBR_PCSC_SCARDTRANSMIT_ERR",
          "XBR_PCSC_SCARDDISCONNECT_ERR"},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_pcsc_reset();
        panel_.performance.clear();
        // With 1 good answer, the second command, 0x20, gets the oversized reply; with 8, the
        // ninth does, which is the third 0xD2 of the counted run.
        QueueGoodResponses(c.goodCommands);
        QueueFailingResponse();
        fake_pcsc_set_result(FAKE_DISCONNECT, c.disconnect);
        RunTest();
        EXPECT_EQ(panel_.testResult, QStringLiteral("FAILED"));
        EXPECT_EQ(panel_.testResultColor, kNavy);
        EXPECT_EQ(logLines().mid(logLines().size() - c.tail.size()), c.tail);
        // A failure at the second command leaves no performance figure, while one at the ninth
        // shows it.
        EXPECT_EQ(!panel_.performance.isEmpty(), c.performanceShown);
        // fake_pcsc_reset clears the counts, so each case powers the card down exactly once,
        // whether that succeeds or not.
        EXPECT_EQ(Calls(FAKE_DISCONNECT), 1);
        // Only a failed disconnect leaves the handle set, and it adds its own error line at the
        // end of the log.
        EXPECT_EQ(state().connection.hCard != 0, c.cardKept);
        // Even a failed run goes on to wait for the card's removal.
        EXPECT_TRUE(controller().cardDrawTimer().isActive());
        controller().reload();
    }
}

TEST_F(TestCycle, APowerUpFailureStopsInIdleWithTheCountdownRunning) {
    const struct {
        FakeCall call;
        const char* name;
        bool connected;
    } cases[] = {{FAKE_CONNECT, "XBR_PCSC_SCARDCONNECT_ERR", false},
                 {FAKE_STATUS, "XBR_PCSC_SCARDSTATUS_ERR", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_pcsc_reset();
        // Cleared so that each case starts without a handle and the connected check reflects only
        // its own power-up.
        state().connection.hCard = 0;
        DetectCard();
        // The error is set after detection, so the call that fails is the power-up inside the
        // countdown tick.
        fake_pcsc_set_result(c.call, SCARD_E_NO_SMARTCARD);
        controller().countDown();
        EXPECT_EQ(logLines(), QStringList{QString::fromLatin1(c.name)});
        EXPECT_EQ(panel_.status,
                  QStringLiteral("Initial Reader Failed. Select reader again please."));
        EXPECT_EQ(panel_.testResult, QStringLiteral("FAILED"));
        EXPECT_FALSE(controller().cardDrawTimer().isActive());
        // The DecTimeTimer keeps running even though no phase timer does.
        EXPECT_TRUE(controller().decTimeTimer().isActive());
        // No command and no power-down follow a failed power-up, even when a handle was opened.
        EXPECT_EQ(Calls(FAKE_TRANSMIT) + Calls(FAKE_DISCONNECT), 0);
        EXPECT_EQ(state().connection.hCard != 0, c.connected);
        controller().reset();
    }
}

TEST_F(TestCycle, AReaderGoneByTheEndOfTheCountdownIsNotPoweredUp) {
    DetectCard();
    // Reader lists are zero-separated strings closed by an empty one; the explicit \0 plus the
    // literal's own make the closing pair, and sizeof, 19, counts both.
    const char other[] = "Acme KVR480 00 01\0";
    fake_pcsc_set_reader_list(other, sizeof other);
    int32_t present = 0;
    // Listing anew through cardPresence is what lets the controller see the changed list before
    // the countdown ends.
    ASSERT_EQ(controller().cardPresence(&present), XBR_SUCCESS);  // lists the readers anew
    controller().countDown();
    EXPECT_EQ(Calls(FAKE_CONNECT), 0);
    EXPECT_EQ(panel_.status, QStringLiteral("Initial Reader Failed. Select reader again please."));
    EXPECT_EQ(panel_.testResult, QStringLiteral("FAILED"));
    EXPECT_FALSE(controller().cardDrawTimer().isActive());
}

TEST_F(TestCycle, AnAtrOfTwoBytesOrLessFailsWithoutACommand) {
    const struct {
        std::vector<unsigned char> atr;
        bool tested;
    } cases[] = {{{0x3B}, false}, {{0x3B, 0x00}, false}, {{0x3B, 0x00, 0x11}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.atr.size() << " ATR bytes");
        fake_pcsc_reset();
        fake_pcsc_set_atr(c.atr.data(), c.atr.size());
        RunTest();
        EXPECT_EQ(logLines().contains(QStringLiteral("ATR:")), c.tested);
        EXPECT_EQ(Calls(FAKE_TRANSMIT) > 0, c.tested);
        EXPECT_EQ(panel_.testResult, c.tested ? QStringLiteral("PASS") : QStringLiteral("FAILED"));
        // Pass or fail, the cycle moves on to wait for removal.
        EXPECT_TRUE(controller().cardDrawTimer().isActive());
        controller().reload();
    }
}

TEST_F(TestCycle, NonStopRunsKeepTheLogShortAndEndWhenTheCardIsPulled) {
    panel_.loopNonStop = true;
    std::vector<int> linesAtRepaint;
    // Between two rounds, where a stop is taken, the log is never empty: it is what is saved.
    int fewestBetweenRounds = std::numeric_limits<int>::max();
    // Runs once per passed round; the zero-delay shot runs on a later turn of the event loop,
    // between rounds, and records the log's length there.
    panel_.onRepaint = [&] {
        EXPECT_EQ(panel_.testResult, QStringLiteral("PASS"));
        linesAtRepaint.push_back(controller().messageLog().lineCount());
        QTimer::singleShot(0, &controller(), [&] {
            fewestBetweenRounds =
                std::min(fewestBetweenRounds, controller().messageLog().lineCount());
        });
        // From the 150th repaint on, transmits fail, so the next round fails and repaints no more,
        // which pins the count at 150.
        if (linesAtRepaint.size() == 150) fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_W_REMOVED_CARD);
    };
    RunTest();
    // The rounds after the first go on in the event loop, one per turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_.testResult == QStringLiteral("FAILED"); }));
    ASSERT_EQ(linesAtRepaint.size(), 150U);
    int clearings = 0;
    // A drop between two repaints means the log was emptied; over 150 rounds that must happen at
    // least twice, and the log never exceeds 256 lines plus 4.
    for (std::size_t i = 1; i < linesAtRepaint.size(); ++i) {
        if (linesAtRepaint[i] < linesAtRepaint[i - 1]) ++clearings;
        EXPECT_LE(linesAtRepaint[i], 256 + 4);
    }
    EXPECT_GE(clearings, 2);
    EXPECT_GT(fewestBetweenRounds, 0);
    EXPECT_EQ(panel_.testResult, QStringLiteral("FAILED"));
    EXPECT_EQ(logLines().last(), QStringLiteral("XBR_PCSC_SCARDTRANSMIT_ERR"));
}

TEST_F(TestCycle, TheRemovalWatchWaitsForTheCardThenDetectsAgain) {
    RunTest();
    // Values other than the defaults show that removal resets both.
    state().PseRound = 5;
    panel_.decTime = QStringLiteral("3 Sec");
    controller().watchRemoval();
    EXPECT_EQ(panel_.status, QStringLiteral("Remove the card please !!!"));
    EXPECT_TRUE(controller().cardDrawTimer().isActive());

    fake_pcsc_set_result(FAKE_GET_STATUS_CHANGE, SCARD_E_TIMEOUT);
    // A timed-out wait logs its error, and the watch keeps going.
    controller().watchRemoval();
    EXPECT_EQ(logLines().last(), QStringLiteral("XBR_PCSC_SCARDGETSTATUSCHANGE_ERR"));
    EXPECT_TRUE(controller().cardDrawTimer().isActive());

    fake_pcsc_set_result(FAKE_GET_STATUS_CHANGE, SCARD_S_SUCCESS);
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
    controller().watchRemoval();
    EXPECT_EQ(panel_.status, QStringLiteral("Detecting Card ......."));
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_EQ(panel_.decTime, QString());
    // The card's verdict and time stay until the next card is found.
    EXPECT_EQ(panel_.testResult, QStringLiteral("PASS"));
    EXPECT_FALSE(panel_.performance.isEmpty());
    EXPECT_FALSE(controller().decTimeTimer().isActive());
    // Removal resets PseRound to 0.
    EXPECT_EQ(state().PseRound, 0);
    EXPECT_FALSE(controller().cardDrawTimer().isActive());
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
    // Without Auto Save, removal writes no file.
    EXPECT_FALSE(QFile::exists(QStringLiteral("TestResult_0001.log")));
}

TEST_F(TestCycle, AutoSaveWritesEachCardToTheNextNumberBeforeTheLogIsEmptied) {
    panel_.autoSave = true;
    // Numbering carries on across the reload, so the second card lands in 0002.
    for (const char* expected : {"TestResult_0001.log", "TestResult_0002.log"}) {
        fake_pcsc_reset();
        RunTest();
        // Taken before removal, because removal empties the log once it is saved.
        const QStringList lines = logLines();
        fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
        controller().watchRemoval();
        EXPECT_EQ(ReadFile(QString::fromLatin1(expected)),
                  (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
        EXPECT_TRUE(controller().cardDetectTimer().isActive());
        controller().reload();
    }
}

// A tested card's log is saved before a Reload or a new choice of reader empties it, once,
// when "Auto Save" is ticked; without it, they discard it as before.
TEST_F(TestCycle, ReloadAndANewChoiceSaveATestedCardsLogFirstWithAutoSave) {
    using Step = void (qel::TestController::*)();
    const struct {
        const char* name;
        Step step;
        bool autoSave;
        const char* file;  // nullptr: none written
        int filesAfter;
    } cases[] = {
        {"Reload", &qel::TestController::reload, true, "TestResult_0001.log", 1},
        {"choice", &qel::TestController::chooseReader, true, "TestResult_0002.log", 2},
        {"Reload without Auto Save", &qel::TestController::reload, false, nullptr, 2},
    };
    // Cases run in order and share the folder: the first writes 0001, the second 0002 and the
    // third nothing, so the count stays at 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_pcsc_reset();
        panel_.autoSave = c.autoSave;
        RunTest();
        const QStringList lines = logLines();
        (controller().*c.step)();
        (controller().*c.step)();  // the log is saved already: no second file
        if (c.file != nullptr) {
            EXPECT_EQ(ReadFile(QString::fromLatin1(c.file)),
                      (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
        }
        // Counts every TestResult_ file in the working folder, including those from earlier cases.
        EXPECT_EQ(QDir().entryList({"TestResult_*"}, QDir::Files).size(), c.filesAfter);
        controller().reload();
    }
}

TEST_F(TestCycle, AFailedAutoSaveIsReportedOnceKeepsTheLogAndWaitsForTheOperator) {
    panel_.autoSave = true;
    panel_.autoReload = true;
    // The save uses the panel's file name, as the error text shows, and this one cannot be
    // created.
    panel_.dialogFileName = QStringLiteral("missing/TestResult_0001.log");
    RunTest();
    const QStringList lines = logLines();
    // Auto Reload is on and its timer runs, so the checks below show that the failed save stopped
    // it.
    ASSERT_TRUE(controller().decTimeTimer().isActive());
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
    controller().watchRemoval();
    EXPECT_EQ(panel_.errorReports,
              QStringList{QStringLiteral("Cannot create file missing/TestResult_0001.log")});
    EXPECT_EQ(logLines(), lines);
    EXPECT_EQ(panel_.status, QStringLiteral("Test result NOT saved. Press Save Result first, then "
                                            "Reload or select the reader."));
    EXPECT_FALSE(controller().cardDrawTimer().isActive());
    // Detection stays off, so no new card can empty the unsaved log.
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
    EXPECT_FALSE(controller().decTimeTimer().isActive()) << "its reload would empty the log";

    // Choosing the reader again tries the save once more: the log is still unsaved.
    controller().chooseReader();
    // A second error report shows the choice retried the save.
    EXPECT_EQ(panel_.errorReports.size(), 2);
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
    EXPECT_EQ(logLines(), lines);

    // Saved by hand, the choice resumes the cycle without a save of its own.
    panel_.dialogOpen = true;
    panel_.dialogFileName = QStringLiteral("kept.log");
    // Saving through the dialog marks the log saved, so the next choice neither saves nor reports,
    // and it resumes detection.
    controller().confirmSaveName();
    controller().finishManualSave();
    panel_.dialogOpen = false;
    controller().chooseReader();
    EXPECT_EQ(panel_.errorReports.size(), 2);
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
    EXPECT_EQ(ReadFile(QStringLiteral("kept.log")),
              (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
}

TEST_F(TestCycle, TheTimersDriveACardFromDetectionToRemoval) {
    StartWithReader(false);
    // Real timers run here: a wait of 1 and one counted loop keep the run short, and 10 s covers
    // detection, countdown and run.
    panel_.waitTime = QStringLiteral("1");
    panel_.loopCount = QStringLiteral("1");
    fake_pcsc_set_event_state(0, SCARD_STATE_PRESENT);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel_.testResult == QStringLiteral("PASS"); }, 10000));
    EXPECT_TRUE(controller().cardDrawTimer().isActive());
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
    // After removal, the removal tick has to hand over to detection within 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().cardDetectTimer().isActive(); }, 5000));
    EXPECT_EQ(panel_.status, QStringLiteral("Detecting Card ......."));
}

TEST_F(TestCycle, AnErrorInATimerTickIsReportedByTheTickAndTheLoopGoesOn) {
    StartWithReader(true);
    // An unparsable wait time makes the countdown tick fail; its report quotes the text, and the
    // cycle still reaches the removal watch.
    panel_.waitTime = QStringLiteral("?");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_.errorReports.isEmpty(); }, 5000));
    EXPECT_EQ(panel_.errorReports,
              QStringList{QStringLiteral("Count Down Timer: '?' is not a valid integer value")});
    EXPECT_TRUE(controller().cardDrawTimer().isActive());
}

}  // namespace
