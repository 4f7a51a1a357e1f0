/*
 * Tests how the controller finds PC/SC readers, lists them in the panel and accepts or rejects the
 * chosen one by its model. It also covers how a reload picks that reader again and how the
 * presence query follows the powered-up reader. Each test builds the fake reader list first,
 * starts the controller, then drives the list box through the panel's fields and the controller's
 * slots.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineFixture.h"

namespace {

// Status shown when the chosen reader is accepted and card detection starts.
const QString kAccepted = QStringLiteral("Card is not exist. Insert card please !!!");
// Status shown when the chosen reader's model is not supported.
const QString kRejected = QStringLiteral("The Reader is not support, select another please !!!");

using ReaderDiscovery = EngineTest;

// With no readers, open logs only the no-reader error, lists nothing and leaves detection stopped.
TEST_F(ReaderDiscovery, WithoutAReaderStartUpReportsItAndListsNothing) {
    controller().open();
    EXPECT_EQ(panel_.status, QStringLiteral("Can not Found Smartcard Reader."));
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("XBR_PCSC_NO_READER_FOUND_ERR")});
    EXPECT_TRUE(panel_.readerItems.isEmpty());
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
}

// Each item shows the slot description, which begins at the model, not at the full name. With two
// readers, nothing is selected at first start.
TEST_F(ReaderDiscovery, ListsTheReadersAndAtFirstStartSelectsNone) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    fake_pcsc_add_reader("Acme ZX9 00 01", 0);
    Start();
    ASSERT_EQ(panel_.readerItems.size(), 2);
    EXPECT_EQ(panel_.readerItems[0],
              QString::fromLatin1(state().readers.ReaderList[0].slotDescription));
    EXPECT_TRUE(panel_.readerItems[0].startsWith(QStringLiteral("KVR480")));
    EXPECT_EQ(panel_.selectedIndex, -1);
    EXPECT_EQ(panel_.status, QString());
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
    // The PSE loop's first command is loaded on the way.
    EXPECT_EQ(state().buffer.SendLength, 20U);
    EXPECT_EQ(state().buffer.SendBuffer[5], '1');
}

// A rejection before any acceptance leaves detection stopped. A rejection after an accepted reader
// leaves the earlier detection running, with the accepted reader's name kept.
TEST_F(ReaderDiscovery, AcceptsOnlyTheSupportedModelAndARejectionLeavesDetectionRunning) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    fake_pcsc_add_reader("Acme ZX9 00 01", 0);
    Start();

    panel_.pick(1);
    controller().chooseReader();
    EXPECT_EQ(panel_.status, kRejected);
    EXPECT_FALSE(controller().cardDetectTimer().isActive());

    panel_.pick(0);
    controller().chooseReader();
    EXPECT_EQ(panel_.status, kAccepted);
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
    EXPECT_EQ(QString::fromLatin1(state().readers.SelectedReaderName.data()),
              panel_.readerItems[0]);

    panel_.pick(1);
    controller().chooseReader();
    EXPECT_EQ(panel_.status, kRejected);
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
}

// The name file names the accepted model. Its trailing carriage return and line feed must not
// become part of the model, and the model it names takes the place of the other one.
TEST_F(ReaderDiscovery, ANameFileWithAWindowsLineEndStillAcceptsItsModel) {
    WriteFile(QStringLiteral("Readername.txt"), "ZX9\r\n");
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    fake_pcsc_add_reader("Acme ZX9 00 01", 0);
    Start();
    panel_.pick(1);
    controller().chooseReader();
    EXPECT_EQ(panel_.status, kAccepted);
    panel_.pick(0);
    controller().chooseReader();
    EXPECT_EQ(panel_.status, kRejected);
}

// A reload reselects the accepted reader at its index and restarts detection. When that reader has
// gone, the selection is cleared, the status emptied and detection left stopped.
TEST_F(ReaderDiscovery, AReloadSelectsTheAcceptedReaderAgainAndRestartsDetection) {
    fake_pcsc_add_reader("Acme ZX9 00 00", 0);
    fake_pcsc_add_reader("Acme KVR480 00 01", 0);
    Start();
    panel_.pick(1);
    controller().chooseReader();

    controller().reload();
    EXPECT_EQ(panel_.selectedIndex, 1);
    EXPECT_EQ(panel_.status, kAccepted);
    EXPECT_TRUE(controller().cardDetectTimer().isActive());

    // The reader is gone at the next reload: nothing is selected, nothing is detected.
    fake_pcsc_reset();
    fake_pcsc_add_reader("Acme ZX9 00 00", 0);
    controller().reload();
    EXPECT_EQ(panel_.selectedIndex, -1);
    EXPECT_EQ(panel_.status, QString());
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
}

// Two slots of one model show the same text; the full name tells the reload which one
// the operator chose. When that reader is gone, the last entry of the same text is taken.
TEST_F(ReaderDiscovery, AReloadSelectsTheChosenReaderByItsFullNameElseTheLastOfItsText) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    fake_pcsc_add_reader("Acme KVR480 00 01", 0);
    Start();
    EXPECT_EQ(panel_.readerFullNames, (QStringList{"Acme KVR480 00 00", "Acme KVR480 00 01"}));
    // Choosing 0, then 1, then 0 shows the reload follows the full name, not the first entry with
    // matching text.
    for (const int chosen : {0, 1, 0}) {
        panel_.pick(chosen);
        controller().chooseReader();
        controller().reload();
        EXPECT_EQ(panel_.selectedIndex, chosen);
        EXPECT_TRUE(controller().cardDetectTimer().isActive());
    }
    // Neither new full name matches the chosen one, so the last entry of the same text, index 1,
    // is taken. sizeof counts the implicit terminator, so the list ends in two zero bytes as a
    // PC/SC multi-string does.
    const char others[] = "Other KVR480 00 00\0Other KVR480 00 01\0";
    fake_pcsc_set_reader_list(others, sizeof others);
    controller().reload();
    EXPECT_EQ(panel_.selectedIndex, 1);
}

// A name with no slot text is selected at first start although it is rejected, and detection stays
// stopped.
TEST_F(ReaderDiscovery, AnEntryWithoutSlotTextIsSelectedAtFirstStartAndRejected) {
    fake_pcsc_add_reader("Solo", 0);
    Start();
    EXPECT_EQ(panel_.selectedIndex, 0);
    EXPECT_EQ(panel_.status, kRejected);
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
}

// The 96-character model makes a full name of 107 characters. The stored name is cut to 63
// characters and its buffer ends in a zero, yet the reload still finds the entry from that cut
// name.
TEST_F(ReaderDiscovery, ALongAcceptedNameIsKeptCutAndFoundAgainAfterAReload) {
    const std::string model = "KVR480" + std::string(90, 'L');
    fake_pcsc_add_reader("Other ZX9 00 00", 0);
    fake_pcsc_add_reader(("Acme " + model + " 00 01").c_str(), 0);
    Start();
    panel_.pick(1);
    controller().chooseReader();
    ASSERT_EQ(panel_.status, kAccepted);
    EXPECT_EQ(std::strlen(state().readers.SelectedReaderName.data()), 63U);
    EXPECT_EQ(state().readers.SelectedReaderName.back(), '\0');

    controller().reload();
    EXPECT_EQ(panel_.selectedIndex, 1);
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
}

// The removal watch asks about the reader whose card was powered up, whatever the list
// box shows by then: the operator may have typed over its text or picked another entry.
TEST_F(ReaderDiscovery, ThePresenceQueryFollowsThePoweredUpReader) {
    // Before any power-up the query reports no card. Afterwards it keeps asking about the
    // connected second reader, whatever index the list box holds, -1 and indexes past the list
    // included.
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    fake_pcsc_add_reader("Acme KVR480 00 01", 1);
    Start();
    int32_t present = 7;
    EXPECT_EQ(controller().cardPresence(&present), XBR_SUCCESS);
    EXPECT_EQ(present, 0) << "nothing powered up yet";

    panel_.waitTime = QStringLiteral("0");
    panel_.pick(1);
    controller().chooseReader();
    controller().lookForCard();
    controller().countDown();
    ASSERT_STREQ(fake_pcsc_record(FAKE_CONNECT)->reader, "Acme KVR480 00 01");
    for (const int index : {0, 1, -1, 2, 10}) {
        SCOPED_TRACE(::testing::Message() << "index " << index);
        panel_.selectedIndex = index;
        present = 7;
        EXPECT_EQ(controller().cardPresence(&present), XBR_SUCCESS);
        EXPECT_EQ(present, 1);
    }
    fake_pcsc_set_event_state(1, SCARD_STATE_EMPTY);
    EXPECT_EQ(controller().cardPresence(&present), XBR_SUCCESS);
    EXPECT_EQ(present, 0);

    // A failed reader listing returns and records the listing error and leaves the caller's value
    // at the 7 written beforehand.
    fake_pcsc_set_result(FAKE_LIST_READERS, SCARD_E_NO_SERVICE);
    present = 7;
    EXPECT_EQ(controller().cardPresence(&present), XBR_PCSC_SCARDLISTREADERS_ERR);
    EXPECT_EQ(state().lReturn, XBR_PCSC_SCARDLISTREADERS_ERR);
    EXPECT_EQ(present, 7);
}

// A card taken out and another put in between two polls: a card is present, but the
// service's count of card events has moved on, so the card powered up has gone.
TEST_F(ReaderDiscovery, ACardSwappedBetweenTwoPollsIsNotTheCardPoweredUp) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    // The upper 16 bits of a PC/SC event state hold the service's count of card events. Moving it
    // from 3 to 5 while a card is present makes the query report no card.
    fake_pcsc_set_event_state(0, SCARD_STATE_PRESENT | (3U << 16));
    Start();
    panel_.waitTime = QStringLiteral("0");
    panel_.pick(0);
    controller().chooseReader();
    controller().lookForCard();
    controller().countDown();
    int32_t present = 7;
    EXPECT_EQ(controller().cardPresence(&present), XBR_SUCCESS);
    EXPECT_EQ(present, 1);

    fake_pcsc_set_event_state(0, SCARD_STATE_PRESENT | (5U << 16));
    EXPECT_EQ(controller().cardPresence(&present), XBR_SUCCESS);
    EXPECT_EQ(present, 0);
}

}  // namespace
