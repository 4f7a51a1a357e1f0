/*
 * Tests the PSE loop mode. After the card powers up, a timer repeatedly sends the SELECT of
 * 1PAY.SYS.DDF01 and sends each long response back to the card. The fake reader's answers are
 * queued before each tick. Tick reports the command a step transmitted, or an empty array when
 * nothing went out.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace {

// Five header bytes, the 14-character name and a trailing zero byte make 20 bytes, the send length
// loaded at start-up.
const QByteArray kSelect =
    QByteArray::fromHex("00A404000E") + "1PAY.SYS.DDF01" + QByteArray(1, '\0');

class PseLoopTest : public EngineTest {
  protected:
    // A test run in PSE loop mode: the card powered up, its ATR logged, the loop started.
    void StartLoop() {
        controller().setPseLoopMode(true);
        StartWithReader(true);
        panel_.waitTime = QStringLiteral("0");
        controller().lookForCard();
        controller().countDown();
    }
    static void Answer(const QByteArray& response) {
        fake_pcsc_push_response(reinterpret_cast<const unsigned char*>(response.constData()),
                                static_cast<size_t>(response.size()));
    }
    // Comparing transmit counts around the step tells a step with no transmit apart from one that
    // sent a command.
    QByteArray Tick() {
        const int before = Calls(FAKE_TRANSMIT);
        controller().stepPseLoop();
        return Calls(FAKE_TRANSMIT) > before ? LastCommand() : QByteArray();
    }
};

TEST_F(PseLoopTest, TheRunStartsTheLoopInPlaceOfTheScript) {
    StartLoop();
    EXPECT_TRUE(controller().pseLoopTimer().isActive());
    EXPECT_FALSE(controller().cardDrawTimer().isActive());
    EXPECT_EQ(controller().cardPhase(), qel::CardPhase::PseLoop);
    EXPECT_EQ(Calls(FAKE_TRANSMIT), 0);
    EXPECT_EQ(logLines().first(), QStringLiteral("ATR:"));
    EXPECT_EQ(panel_.testResult, QString());
}

// The stale SendLength of 4 must not shorten the SELECT. The second tick sends the first response
// back whole. The 2-byte answer to that makes the third tick start over with the SELECT, and
// PseRound counts all three ticks.
TEST_F(PseLoopTest, SendsTheSelectThenEachLongResponseBackAsItCame) {
    StartLoop();
    state().buffer.SendLength = 4;  // whatever the buffer held before
    const QByteArray record = QByteArray::fromHex("6F1A840E315041592E5359532E4444463031A5089000");
    Answer(record);
    EXPECT_EQ(Tick(), kSelect);
    Answer(QByteArray::fromHex("9000"));
    EXPECT_EQ(Tick(), record);   // status word included
    EXPECT_EQ(Tick(), kSelect);  // a response below six bytes starts over
    EXPECT_EQ(state().PseRound, 3);
    EXPECT_TRUE(controller().pseLoopTimer().isActive());
    EXPECT_EQ(logLines().size(), 2 + 6);
}

// The loop stops and the card-draw watch starts as soon as the response's third byte is 70 hex,
// even when its status is not a success.
TEST_F(PseLoopTest, EndsOnATagOf70HexInTheThirdByteWhateverTheStatus) {
    StartLoop();
    Answer(QByteArray::fromHex("00007012346A82"));
    Tick();
    EXPECT_FALSE(controller().pseLoopTimer().isActive());
    EXPECT_TRUE(controller().cardDrawTimer().isActive());
}

// After the SELECT and one echoed record, the echo's transmit fails and logs an empty line. With
// power down ticked the loop ends and the card-draw watch takes over. Otherwise the loop goes on
// and its next tick sends the SELECT again.
TEST_F(PseLoopTest, AFailedExchangeEndsTheLoopOrStartsItOver) {
    for (bool powerDown : {true, false}) {
        fake_pcsc_reset();
        StartLoop();
        panel_.powerDown = powerDown;
        Tick();
        const QByteArray record = QByteArray::fromHex("6F1A840E31505041599000");
        Answer(record);
        Tick();
        fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_W_REMOVED_CARD);
        EXPECT_EQ(Tick(), record);
        EXPECT_EQ(logLines().last(), QString());
        EXPECT_EQ(controller().pseLoopTimer().isActive(), !powerDown);
        EXPECT_EQ(controller().cardDrawTimer().isActive(), powerDown);
        if (!powerDown) {
            EXPECT_EQ(Tick(), kSelect);
        }
        controller().reset();
    }
}

// When the slot reports empty, the tick sends nothing, shows the detecting status and hands over
// from the loop timer to the card-draw timer.
TEST_F(PseLoopTest, WithoutACardTheTickSendsNothingAndHandsOverToTheRemovalWatch) {
    StartLoop();
    Tick();
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
    EXPECT_EQ(Tick(), QByteArray());
    EXPECT_EQ(panel_.status, QStringLiteral("Detecting Card ......."));
    EXPECT_FALSE(controller().pseLoopTimer().isActive());
    EXPECT_TRUE(controller().cardDrawTimer().isActive());

    // The removal resets the round, so the next loop begins with the SELECT.
    controller().watchRemoval();
    EXPECT_EQ(state().PseRound, 0);
}

// With the card check off, the tick never lists readers and keeps sending, even though the slot is
// empty.
TEST_F(PseLoopTest, WithoutTheCardCheckTheLoopGoesOnSending) {
    StartLoop();
    panel_.cardDraw = false;
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
    const int listings = Calls(FAKE_LIST_READERS);
    EXPECT_EQ(Tick(), kSelect);
    EXPECT_EQ(Calls(FAKE_LIST_READERS), listings) << "the loop looked for the card";
}

}  // namespace
