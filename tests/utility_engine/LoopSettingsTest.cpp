/*
 * Tests how the controller handles the loop count field, the auto-reload check box and the reload
 * countdown. Each test drives it through the fixture's panel fields and fake PC/SC reader. It sets
 * panel fields, calls one controller slot as the UI would, then checks the shared state, the panel
 * text and the timers.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace {

using LoopSettings = EngineTest;

// Each case starts from a count of 42, so a kept value would show. An empty field gives 3 and
// stays empty. Zero and negative numbers give 3, shown as 3. 100 is held to 99. "$10" is read as
// hexadecimal 16 while its text stays as typed.
TEST_F(LoopSettings, TheLoopCountIsHeldBetweenOneAnd99) {
    const struct {
        const char* typed;
        int32_t loopCount;
        const char* shown;
    } cases[] = {
        {"", 3, ""},   {"1", 1, "1"},  {"99", 99, "99"},  {"5", 5, "5"},
        {"0", 3, "3"}, {"-5", 3, "3"}, {"100", 99, "99"}, {"$10", 16, "$10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "typed '" << c.typed << "'");
        state().LoopCount = 42;
        panel_.loopCount = QString::fromLatin1(c.typed);
        controller().loopCountEdited();
        EXPECT_EQ(state().LoopCount, c.loopCount);
        EXPECT_EQ(panel_.loopCount, QString::fromLatin1(c.shown));
    }
    // No case, the out-of-range ones included, reports an error to the operator.
    EXPECT_TRUE(panel_.errorReports.isEmpty());
}

// Typing is free: the card that needs the number reports a text that is none.
TEST_F(LoopSettings, TextThatIsNoNumberIsNotReportedAndChangesNothing) {
    state().LoopCount = 7;
    // Partial entries such as a lone sign stay in the field untouched, so the operator can go on
    // typing and no error dialog interrupts.
    for (const char* typed : {"-", "a", "+", "ab"}) {
        panel_.loopCount = QString::fromLatin1(typed);
        controller().loopCountEdited();
        EXPECT_EQ(panel_.errorReports, QStringList());
        EXPECT_EQ(state().LoopCount, 7);
        EXPECT_EQ(panel_.loopCount, QString::fromLatin1(typed));
    }
}

// The timer is started and its text set beforehand. This shows that toggling only shows or hides
// the row, and neither stops the timer nor clears the text.
TEST_F(LoopSettings, TheCountdownRowFollowsTheCheckBoxAndNothingElse) {
    controller().decTimeTimer().start();
    panel_.decTime = QStringLiteral("4 Sec");
    for (bool ticked : {true, false, true}) {
        panel_.autoReload = ticked;
        controller().autoReloadToggled();
        EXPECT_EQ(panel_.countdownRow, ticked);
    }
    EXPECT_TRUE(controller().decTimeTimer().isActive());
    EXPECT_EQ(panel_.decTime, QStringLiteral("4 Sec"));
}

// For each delay the loop ticks until a reload opens a new PC/SC context. A delay of 3 shows 2, 1
// and 0 seconds and reloads on the fourth tick. A delay of 0 or a negative one reloads on the
// first tick and shows nothing.
TEST_F(LoopSettings, TheAutoReloadCountsDownAndReloadsOneTickAfterZero) {
    const struct {
        int32_t delay;
        QStringList shown;
    } cases[] = {{3, {"2 Sec", "1 Sec", "0 Sec"}}, {1, {"0 Sec"}}, {0, {}}, {-4, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "delay " << c.delay);
        fake_pcsc_reset();
        fake_pcsc_add_reader("Acme KVR480 00 00", 0);
        Start();
        // The count of context openings after start-up marks the reload: once it rises, the
        // controller has reopened PC/SC.
        const int opened = Calls(FAKE_ESTABLISH_CONTEXT);
        panel_.autoReload = true;
        state().AutoReloadCountDown = c.delay;
        controller().decTimeTimer().start();
        QStringList shown;
        while (Calls(FAKE_ESTABLISH_CONTEXT) == opened) {
            ASSERT_TRUE(controller().decTimeTimer().isActive());
            controller().countDownToReload();
            // Text is recorded only for ticks that did not reload, since the reload empties the
            // row.
            if (Calls(FAKE_ESTABLISH_CONTEXT) == opened) shown.append(panel_.decTime);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(controller().decTimeTimer().isActive());
        EXPECT_EQ(panel_.decTime, QString()) << "the reload empties the row";
    }
}

// With the check box unticked, one tick stops the timer. The countdown value, its text and the
// single context opened at start all stay as they were.
TEST_F(LoopSettings, WithoutAutoReloadTheFirstTickStopsTheCountdownQuietly) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    Start();
    state().AutoReloadCountDown = 5;
    panel_.decTime = QStringLiteral("5 Sec");
    controller().decTimeTimer().start();
    controller().countDownToReload();
    EXPECT_FALSE(controller().decTimeTimer().isActive());
    EXPECT_EQ(state().AutoReloadCountDown, 5);
    EXPECT_EQ(panel_.decTime, QStringLiteral("5 Sec"));
    EXPECT_EQ(Calls(FAKE_ESTABLISH_CONTEXT), 1);
}

// The first power-up fails with a sharing violation and, with a zero delay, starts the reload
// countdown. Once connect succeeds, one tick reloads, reselects entry 0 and restarts card
// detection, so the second power-up passes.
TEST_F(LoopSettings, AnAutoReloadAfterAFailedPowerUpTestsTheCardAgain) {
    StartWithReader(true);
    panel_.waitTime = QStringLiteral("0");
    panel_.autoReload = true;
    panel_.autoReloadDelay = QStringLiteral("0");
    controller().lookForCard();
    fake_pcsc_set_result(FAKE_CONNECT, SCARD_E_SHARING_VIOLATION);
    controller().countDown();
    ASSERT_TRUE(controller().decTimeTimer().isActive());

    fake_pcsc_set_result(FAKE_CONNECT, SCARD_S_SUCCESS);
    controller().countDownToReload();  // reloads
    EXPECT_EQ(panel_.selectedIndex, 0);
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
    controller().lookForCard();
    controller().countDown();
    EXPECT_EQ(panel_.testResult, QStringLiteral("PASS"));
}

}  // namespace
