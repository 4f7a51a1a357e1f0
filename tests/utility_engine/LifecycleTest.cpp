/*
 * Tests the controller's life cycle against the scripted PC/SC fake: the timers it creates, a
 * context handle carried at full width, program exit when the library does not open, releasing the
 * card and context on close, what reset clears and keeps, and a reload before any reader is
 * chosen. Each test runs in EngineTest's temporary folder with the fake freshly reset. Tests that
 * loop over cases reset the fake themselves for each case.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace {

using Lifecycle = EngineTest;

// Each timer is looked up by object name among the controller's children. It must exist, have this
// interval in milliseconds and not be running before open is called.
TEST_F(Lifecycle, TheSixTimersExistStoppedWithTheirIntervals) {
    const struct {
        const char* name;
        int interval;
    } timers[] = {{"WaitTimeTimer", 1000}, {"CardDetectTimer", 400},     {"CardDrawTimer", 400},
                  {"PseLoopTimer", 200},   {"ReaderDetectTimer", 20000}, {"DecTimeTimer", 1000}};
    for (const auto& t : timers) {
        auto* timer = controller().findChild<QTimer*>(QString::fromLatin1(t.name));
        ASSERT_NE(timer, nullptr) << t.name;
        EXPECT_EQ(timer->interval(), t.interval) << t.name;
        EXPECT_FALSE(timer->isActive()) << t.name;
    }
}

TEST_F(Lifecycle, HandlesKeepAllTheirBits) {
    // This value has bits set above the low 32, so any narrowing of the handle between the fake,
    // the state and later calls would show as a mismatch.
    const SCARDCONTEXT wideContext = static_cast<SCARDCONTEXT>(0x1122334455667788LL);
    fake_pcsc_set_context_handle(wideContext);
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    Start();
    EXPECT_EQ(state().connection.hContext, wideContext);
    EXPECT_EQ(fake_pcsc_record(FAKE_GET_STATUS_CHANGE)->context, wideContext);
    controller().close();
    EXPECT_EQ(fake_pcsc_record(FAKE_RELEASE_CONTEXT)->context, wideContext);
    EXPECT_EQ(state().connection.hContext, 0U);
}

TEST_F(Lifecycle, ALibraryThatDoesNotOpenEndsTheProgramWithCodeOne) {
    fake_pcsc_set_result(FAKE_ESTABLISH_CONTEXT, SCARD_E_NO_SERVICE);
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    // FakePanel::exitProgram throws ProgramExit, so nothing after the failed open runs and the
    // catch sees the exit code; reaching FAIL means open returned.
    try {
        controller().open();
        FAIL() << "the program went on";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(panel_.utilityMessages,
              QStringList{QStringLiteral("XBR_PCSC_SCARDESTABLISHCONTEXT_ERR")});
    // The readers are never listed once the context fails to open.
    EXPECT_EQ(Calls(FAKE_LIST_READERS), 0);
}

TEST_F(Lifecycle, AReloadWhoseOpenFailsEndsTheProgramAsWell) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    Start();
    fake_pcsc_set_result(FAKE_ESTABLISH_CONTEXT, SCARD_E_NO_SERVICE);
    // The reload releases the old context first, so one release is counted, and only the failed
    // open shows a message.
    EXPECT_THROW(controller().reload(), ProgramExit);
    EXPECT_EQ(Calls(FAKE_RELEASE_CONTEXT), 1);
    EXPECT_EQ(panel_.utilityMessages.size(), 1);
}

// A failed call is reported by its error name and leaves its handle nonzero; a successful one
// zeroes it.
TEST_F(Lifecycle, CloseReleasesTheConnectionAndTheContext) {
    const struct {
        const char* name;
        LONG disconnect;
        LONG release;
        QStringList boxes;
        bool cardKept;
        bool contextKept;
    } cases[] = {
        {"both succeed", SCARD_S_SUCCESS, SCARD_S_SUCCESS, {}, false, false},
        {"disconnect fails",
         SCARD_E_INVALID_HANDLE,
         SCARD_S_SUCCESS,
         {"XBR_PCSC_SCARDDISCONNECT_ERR"},
         true,
         false},
        {"release fails",
         SCARD_S_SUCCESS,
         SCARD_E_INVALID_HANDLE,
         {"XBR_PCSC_SCARDRELEASECONTEXT_ERR"},
         false,
         true},
        {"both fail",
         SCARD_E_INVALID_HANDLE,
         SCARD_E_INVALID_HANDLE,
         {"XBR_PCSC_SCARDDISCONNECT_ERR", "XBR_PCSC_SCARDRELEASECONTEXT_ERR"},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_pcsc_reset();
        panel_.utilityMessages.clear();
        fake_pcsc_add_reader("Acme KVR480 00 00", 0);
        Start();
        // The log is emptied so the check below shows that close itself writes no line.
        controller().messageLog().clear();
        // A nonzero card handle is set by hand, giving close a connection to disconnect without
        // powering up a card.
        state().connection.hCard = 0x55;
        fake_pcsc_set_result(FAKE_DISCONNECT, c.disconnect);
        fake_pcsc_set_result(FAKE_RELEASE_CONTEXT, c.release);
        controller().close();
        EXPECT_EQ(panel_.utilityMessages, c.boxes);
        EXPECT_EQ(state().connection.hCard != 0, c.cardKept);
        EXPECT_EQ(state().connection.hContext != 0, c.contextKept);
        // The context is released even when the disconnect before it failed.
        EXPECT_EQ(Calls(FAKE_RELEASE_CONTEXT), 1);
        EXPECT_TRUE(logLines().isEmpty());
    }

    // Without a connection nothing is disconnected.
    fake_pcsc_reset();
    // A zero card handle means no connection, so close must skip the disconnect call.
    state().connection.hCard = 0;
    Start();
    controller().close();
    EXPECT_EQ(Calls(FAKE_DISCONNECT), 0);
}

TEST_F(Lifecycle, ResetStopsTheCycleAndEmptiesTheWindowButNotTheSettings) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    Start();
    // Every timer is started so that reset has to stop each one itself.
    for (QTimer* timer : controller().findChildren<QTimer*>()) timer->start();
    panel_.status = panel_.testResult = panel_.performance = panel_.decTime = "x";
    panel_.loopCount = QStringLiteral("7");
    panel_.autoSave = true;
    controller().messageLog().appendLine("line");
    state().LoopCount = 7;

    controller().reset();
    for (QTimer* timer : controller().findChildren<QTimer*>()) {
        // Only ReaderDetectTimer is left running after reset.
        EXPECT_EQ(timer->isActive(), timer->objectName() == QStringLiteral("ReaderDetectTimer"))
            << timer->objectName().toStdString();
    }
    EXPECT_TRUE(panel_.readerItems.isEmpty());
    EXPECT_EQ(panel_.status + panel_.testResult + panel_.performance + panel_.decTime, QString());
    EXPECT_EQ(logLines().size(), 0);
    EXPECT_EQ(panel_.loopCount, QStringLiteral("7"));
    EXPECT_TRUE(panel_.autoSave);
    EXPECT_EQ(state().LoopCount, 7);
}

TEST_F(Lifecycle, AReloadBeforeAnyChoiceSelectsNothingAndDetectsNothing) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    Start();
    // The reload opens a second context and releases the first, then lists the readers again
    // without restoring a selection, so no card detection starts even with a card present.
    controller().reload();
    EXPECT_EQ(panel_.readerItems.size(), 1);
    EXPECT_EQ(panel_.selectedIndex, -1);
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
    EXPECT_EQ(Calls(FAKE_ESTABLISH_CONTEXT), 2);
    EXPECT_EQ(Calls(FAKE_RELEASE_CONTEXT), 1);
}

}  // namespace
