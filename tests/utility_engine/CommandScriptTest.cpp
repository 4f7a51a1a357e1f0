/*
 * Drives the controller's card commands over the scripted PC/SC service. It checks the bytes each
 * command sends, the two log lines per exchange, the hidden PIN, failure codes, and how the loop
 * count moves the record number that `UpdateRec` and `ReadRec` put in P1. `EngineTest` supplies
 * the controller, the state, the panel values, the last sent command, the log lines and call
 * counts.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "XbrTestCardPin.h"
#include "control/Conversions.h"

namespace {

class CommandScriptTest : public EngineTest {
  protected:
    // The library is started and the connection is given a handle and T=0 before any command is
    // sent.
    void SetUp() override {
        EngineTest::SetUp();
        SCARDCONTEXT context = 0;
        ASSERT_EQ(InitLibrary_WIN(&context), XBR_SUCCESS);
        state().connection.hCard = 0x99;
        state().connection.dwActiveProtocol = SCARD_PROTOCOL_T0;
    }

    static QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }
    // 64 bytes, the length that the 0x40 in the record commands' headers announces.
    static QByteArray RecordPattern() {
        return Hex(
            "3131313131313131323232323232323233333333333333333434343434343434"
            "3535353535353535363636363636363637373737373737373838383838383838");
    }
    // P1 of the latest UpdateRec and ReadRec of one pass.
    std::pair<int, int> Pass() {
        // Byte 2 of each sent command is P1, the record number it addresses.
        EXPECT_EQ(controller().UpdateRec(), XBR_SUCCESS);
        const int update = static_cast<uint8_t>(LastCommand()[2]);
        EXPECT_EQ(controller().ReadRec(), XBR_SUCCESS);
        const int read = static_cast<uint8_t>(LastCommand()[2]);
        return {update, read};
    }
};

// `QByteArray::fromHex` skips the blanks in the templates, so they only group the bytes for
// reading.
TEST_F(CommandScriptTest, EachCommandSendsItsTemplateAndLogsTwoLines) {
    using Command = int32_t (qel::TestController::*)();
    const struct {
        const char* name;
        Command command;
        QByteArray bytes;
    } cases[] = {
        {"SelectPF", &qel::TestController::SelectPF, Hex("00A40300")},
        {"SelectDF", &qel::TestController::SelectDF, Hex("00A401000246 40")},
        {"SelectEF", &qel::TestController::SelectEF, Hex("00A40200020004")},
        {"VerifyPin", &qel::TestController::VerifyPin,
         Hex("0020001008") + QByteArray(xbr::kDefaultTestCardPin)},
        {"WriteRec", &qel::TestController::WriteRec, Hex("00D2000542 0140") + RecordPattern()},
        {"UpdateRec", &qel::TestController::UpdateRec, Hex("00D2010440") + RecordPattern()},
        {"ReadRec", &qel::TestController::ReadRec, Hex("00B2010440")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller().messageLog().clear();
        const unsigned char answer[] = {0x6A, 0x82};  // an error status is still a success
        fake_pcsc_push_response(answer, sizeof answer);
        EXPECT_EQ((controller().*c.command)(), XBR_SUCCESS);
        EXPECT_EQ(LastCommand().toHex(), c.bytes.toHex());
        ASSERT_EQ(logLines().size(), 2);
        EXPECT_TRUE(logLines()[0].startsWith(QStringLiteral("Send Data: ")));
        EXPECT_EQ(logLines()[1], QStringLiteral("Receive Data: 6A 82 "));
    }
}

// The 8 PIN bytes appear only as "**". The second check looks for the first four PIN bytes in hex
// anywhere in the log.
TEST_F(CommandScriptTest, VerifyPinNeverShowsThePinInTheLog) {
    controller().VerifyPin();
    EXPECT_EQ(logLines()[0], QStringLiteral("Send Data: 00 20 00 10 08 ** ** ** ** ** ** ** ** "));
    const QByteArray pinStart = QByteArray(xbr::kDefaultTestCardPin).left(4).toHex(' ').toUpper();
    EXPECT_FALSE(logLines().join(u'\n').contains(QString::fromLatin1(pinStart)));
}

// A transmit failure comes back as the return code, is stored in `lReturn`, and replaces the
// receive line with its name.
TEST_F(CommandScriptTest, AFailedExchangeReturnsTheCodeAndLogsItsName) {
    fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_W_REMOVED_CARD);
    EXPECT_EQ(controller().SelectEF(), XBR_PCSC_SCARDTRANSMIT_ERR);
    EXPECT_EQ(state().lReturn, XBR_PCSC_SCARDTRANSMIT_ERR);
    EXPECT_EQ(logLines()[1], QStringLiteral("XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data."));
}

// With a count above one, each pass addresses the current record in both commands and then
// advances. After record 24 it wraps to 1, leaving `RecordNumber` at 2, the next record to use.
TEST_F(CommandScriptTest, WithALoopCountAboveOneThePassesWalkRecordsOneTo24AndWrap) {
    panel_.loopCount = QStringLiteral("3");
    for (int record = 1; record <= 24; ++record) {
        // An empty box counts 3 as well.
        if (record == 12) panel_.loopCount.clear();
        EXPECT_EQ(Pass(), std::make_pair(record, record));
    }
    EXPECT_EQ(Pass(), std::make_pair(1, 1));
    EXPECT_EQ(state().RecordNumber, 2);
}

// With a count of one, the first pass uses record 1 without advancing. After passes at records 1
// and 2 the counter stands at 3, yet a count-one pass repeats record 2 and leaves the counter at
// 3.
TEST_F(CommandScriptTest, WithALoopCountOfOneTheRecordStaysWhereTheLastRunLeftIt) {
    panel_.loopCount = QStringLiteral("1");
    EXPECT_EQ(Pass(), std::make_pair(1, 1));
    EXPECT_EQ(state().RecordNumber, 1);

    panel_.loopCount = QStringLiteral("2");
    Pass();
    Pass();
    ASSERT_EQ(state().RecordNumber, 3);
    panel_.loopCount = QStringLiteral("1");
    EXPECT_EQ(Pass(), std::make_pair(2, 2));
    EXPECT_EQ(state().RecordNumber, 3);
}

// A non-number, "-" included, throws `BadNumber` from both commands before any transmit or log
// line. The record counter and both command templates keep their earlier values.
TEST_F(CommandScriptTest, ALoopCountThatIsNoNumberFailsBeforeAnythingIsSentOrTraced) {
    panel_.loopCount = QStringLiteral("3");
    Pass();
    const auto templates = state().Commands;
    for (const QString& text : {QStringLiteral("x"), QStringLiteral("-")}) {
        panel_.loopCount = text;
        const int transmits = Calls(FAKE_TRANSMIT);
        controller().messageLog().clear();
        EXPECT_THROW(controller().UpdateRec(), qel::BadNumber);
        EXPECT_THROW(controller().ReadRec(), qel::BadNumber);
        EXPECT_EQ(Calls(FAKE_TRANSMIT), transmits);
        EXPECT_EQ(logLines().size(), 0);
        EXPECT_EQ(state().RecordNumber, 2);
        EXPECT_EQ(state().Commands.ReadRecCommand, templates.ReadRecCommand);
        EXPECT_EQ(state().Commands.UpdateRecCommand, templates.UpdateRecCommand);
    }
}

}  // namespace
