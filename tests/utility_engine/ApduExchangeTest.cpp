/*
 * Tests the hex dump that fills command and response traces, the rule that hides the data of
 * reference-data commands, and the send/receive and logged exchange against the scripted PC/SC
 * service. Free helpers build byte vectors and the expected hex text, and `Dump` checks both the
 * written text and the count `AppendHexDump` returns. The fixture resets the fake service, starts
 * the library, and wires one `ApduExchange` to a single `TestState`'s buffer, connection and
 * return code plus a `MessageLog`. Tests can then check returned codes, the state and the log
 * together.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/ApduExchange.h"
#include "control/MessageLog.h"
#include "fake_pcsc.h"

namespace {

using qel::AppendHexDump;

// Each int is narrowed to a byte, so tables can write bytes as plain int literals without casts.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// Byte i holds i modulo 256, so past 255 the values wrap to 00, which is what `Hex` prints for the
// same positions.
std::vector<uint8_t> Counting(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The dump is appended after a 6-character "Head: " prefix to show that `AppendHexDump` writes
// from the given pointer onward and leaves earlier text alone. Its return value must equal the
// characters it added: the full length minus 6. The 1024-byte buffer holds the longest dump: 288
// cells of three characters, one newline and the prefix make 871.
std::string Dump(const std::vector<uint8_t>& bytes, bool mask = false) {
    char text[1024] = "Head: ";
    const std::size_t written =
        AppendHexDump(text + 6, bytes.data(), static_cast<uint32_t>(bytes.size()), mask);
    EXPECT_EQ(std::string(text).size(), written + 6);
    return text;
}

// The `& 0xFF` makes position 256 print "00", matching `Counting`'s wrap.
std::string Hex(std::size_t from, std::size_t to) {  // "%02X " of i for from <= i < to
    std::string text;
    char cell[4];
    for (std::size_t i = from; i < to; ++i) {
        // `cell` holds two digits, the blank and the terminator.
        std::snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned>(i & 0xFF));
        text += cell;
    }
    return text;
}

TEST(HexDump, WritesEachByteAsTwoUpperCaseDigitsAndABlank) {
    EXPECT_EQ(Dump(Bytes({0x00, 0xA4, 0x03, 0x00})), "Head: 00 A4 03 00 ");
    EXPECT_EQ(Dump(Bytes({0x0A, 0xff})), "Head: 0A FF ");
    EXPECT_EQ(Dump({}), "Head: ");
}

// One newline comes after the 256th cell and nowhere else, and bytes past the 288th are dropped:
// the 300-byte case expects exactly the 288-byte text.
TEST(HexDump, BreaksTheLineOnceBeforeThe257thByteAndStopsAt288) {
    const struct {
        std::size_t length;
        std::string expected;
    } cases[] = {
        {256, Hex(0, 256)},
        {257, Hex(0, 256) + "\n" + Hex(256, 257)},
        {288, Hex(0, 256) + "\n" + Hex(256, 288)},
        {300, Hex(0, 256) + "\n" + Hex(256, 288)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(Dump(Counting(c.length)), "Head: " + c.expected);
    }
}

// With masking on, the five header bytes stay readable and each data byte becomes "**".
// `IsMaskedCommand` wants data after the header, so a bare 5-byte VERIFY and an UPDATE RECORD are
// not masked.
TEST(HexDump, MasksTheDataOfAVerifyCommandOnly) {
    const auto verify =
        Bytes({0x00, 0x20, 0x00, 0x10, 0x08, 0x34, 0x37, 0x32, 0x30, 0x35, 0x39, 0x33, 0x38});
    ASSERT_TRUE(qel::IsMaskedCommand(verify.data(), 13));
    EXPECT_EQ(Dump(verify, true), "Head: 00 20 00 10 08 ** ** ** ** ** ** ** ** ");

    EXPECT_FALSE(qel::IsMaskedCommand(verify.data(), 5));  // no data behind the header
    const auto update = Bytes({0x00, 0xD2, 0x01, 0x04, 0x01, 0x31});
    EXPECT_FALSE(qel::IsMaskedCommand(update.data(), 6));

    // Counting(258) with byte 1 set to 0x20 gives the header 00 20 02 03 04. Bytes 5..255 are 251
    // masked cells on the first line, then the newline, then bytes 256 and 257 as two masked
    // cells.
    auto longVerify = Counting(258);
    longVerify[1] = 0x20;
    std::string expected = "Head: 00 20 02 03 04 ";
    for (int i = 5; i < 256; ++i) expected += "** ";
    expected += "\n** ** ";
    EXPECT_EQ(Dump(longVerify, qel::IsMaskedCommand(longVerify.data(), 258)), expected);
}

TEST(HexDump, MasksEveryCommandThatCarriesReferenceData) {
    // VERIFY (both forms), CHANGE REFERENCE DATA, RESET RETRY COUNTER.
    for (int ins : {0x20, 0x21, 0x24, 0x2C}) {
        const auto command = Bytes({0x00, ins, 0x00, 0x81, 0x02, 0x31, 0x32});
        EXPECT_TRUE(qel::IsMaskedCommand(command.data(), 7)) << ins;
    }
    // INS 0x22 carries data too but is not in the masked set, so its data stay visible.
    const auto manageEnvironment = Bytes({0x00, 0x22, 0x41, 0xA4, 0x01, 0x31});
    EXPECT_FALSE(qel::IsMaskedCommand(manageEnvironment.data(), 6));
}

// SendReceiveApdu and the exchange sequence over the scripted service.
class ExchangeTest : public ::testing::Test {
  protected:
    // The fake service is reset before the library starts, so scripted responses and call records
    // start empty. The handle 0x77 is chosen so that the transmit record can be checked for it.
    void SetUp() override {
        fake_pcsc_reset();
        SCARDCONTEXT context = 0;
        ASSERT_EQ(InitLibrary_WIN(&context), XBR_SUCCESS);
        state_.connection.hCard = 0x77;
        state_.connection.dwActiveProtocol = SCARD_PROTOCOL_T1;
    }

    // `RecvLength` is set back to 288 on every call because the exchange overwrites it with the
    // response length. Traces go to the fixture's own buffers, not to the state's.
    int32_t Send(const std::vector<uint8_t>& command) {
        state_.buffer.RecvLength = 288;
        return exchange_.SendReceiveApdu(state_.connection.hCard, command.data(),
                                         static_cast<uint32_t>(command.size()),
                                         state_.buffer.RecvBuffer.data(), 288,
                                         &state_.buffer.RecvLength, sendTrace_, recvTrace_);
    }

    qel::TestState state_;
    qel::MessageLog log_;
    // Declared after `state_` and `log_`, so those members are built before the references to them
    // are taken.
    qel::ApduExchange exchange_{state_.buffer, state_.connection, state_.lReturn, log_};
    char sendTrace_[1024] = {};
    char recvTrace_[1024] = {};
};

TEST_F(ExchangeTest, TracesCommandAndResponseAndPassesTheConnection) {
    const unsigned char answer[] = {0x6A, 0x82};
    fake_pcsc_push_response(answer, sizeof answer);
    EXPECT_EQ(Send(Bytes({0x00, 0xA4, 0x03, 0x00})), XBR_SUCCESS);
    EXPECT_STREQ(sendTrace_, "Send Data: 00 A4 03 00 ");
    EXPECT_STREQ(recvTrace_, "Receive Data: 6A 82 ");
    EXPECT_EQ(state_.buffer.RecvLength, 2U);
    EXPECT_EQ(fake_pcsc_record(FAKE_TRANSMIT)->card, 0x77);
    // `length_in` of 288 shows that the receive capacity given to `SendReceiveApdu` is passed on
    // to the service.
    EXPECT_EQ(fake_pcsc_record(FAKE_TRANSMIT)->length_in, 288U);

    // An empty response (a card that left in the middle of the command) is no answer: the
    // command does not count as good.
    fake_pcsc_push_response(answer, 0);
    EXPECT_EQ(Send(Bytes({0x00, 0xB2, 0x01, 0x04, 0x40})), XBR_PCSC_SCARDTRANSMIT_ERR);
    EXPECT_STREQ(recvTrace_, "XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.\n");
}

// Each row sets the service result and the protocol. The RAW row is rejected with no transmit at
// all, yet the send trace is still written.
TEST_F(ExchangeTest, AFailureGivesItsNameInPlaceOfTheResponse) {
    const struct {
        const char* why;
        DWORD protocol;
        LONG serviceResult;
        int32_t code;
        const char* trace;
        unsigned long transmits;
    } cases[] = {
        {"the card left during the command", SCARD_PROTOCOL_T0, SCARD_W_REMOVED_CARD,
         XBR_PCSC_SCARDTRANSMIT_ERR, "XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.\n", 1},
        {"a protocol the library does not take", SCARD_PROTOCOL_RAW, SCARD_S_SUCCESS,
         XBR_PCSC_PARAMETER_ERR, "XBR_PCSC_PARAMETER_ERR of Receive Data.\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The reset per row makes the transmit count in the record that row's alone.
        fake_pcsc_reset();
        fake_pcsc_set_result(FAKE_TRANSMIT, c.serviceResult);
        state_.connection.dwActiveProtocol = static_cast<uint32_t>(c.protocol);
        // Filling all but the last byte with 'z' shows whether the error text really replaced the
        // trace: any leftover would show as z's. The untouched last byte keeps the buffer
        // terminated.
        std::memset(recvTrace_, 'z', sizeof recvTrace_ - 1);
        EXPECT_EQ(Send(Bytes({0x00, 0xA4, 0x03, 0x00, 0x01, 0x02})), c.code);
        EXPECT_STREQ(sendTrace_, "Send Data: 00 A4 03 00 01 02 ");
        EXPECT_STREQ(recvTrace_, c.trace);
        EXPECT_EQ(fake_pcsc_record(FAKE_TRANSMIT)->count, c.transmits);
    }
}

// `Exchange` logs the send trace and the receive trace, then clears both buffers in the state.
TEST_F(ExchangeTest, TheSequenceLogsBothTracesAndLeavesThemEmpty) {
    // A long command first: its trace must not shine through the next, shorter one.
    const auto longCommand = Counting(288);
    std::vector<unsigned char> longAnswer(288, 0x5A);
    fake_pcsc_push_response(longAnswer.data(), longAnswer.size());
    EXPECT_EQ(exchange_.Exchange(longCommand), XBR_SUCCESS);
    EXPECT_EQ(state_.lReturn, XBR_SUCCESS);
    // The second line is the send dump's continuation, bytes 256..287.
    ASSERT_EQ(log_.lineCount(), 4);  // each 288-byte dump takes two lines
    EXPECT_EQ(log_.lines()[1].toStdString(), Hex(256, 288));

    fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_E_NOT_TRANSACTED);
    EXPECT_EQ(exchange_.Exchange(Bytes({0x00, 0xA4, 0x03, 0x00})), XBR_PCSC_SCARDTRANSMIT_ERR);
    EXPECT_EQ(state_.lReturn, XBR_PCSC_SCARDTRANSMIT_ERR);
    // The error trace ends in a newline, which shows in the log as an empty third line.
    EXPECT_EQ(log_.lines().mid(4),
              (QStringList{"Send Data: 00 A4 03 00 ", "XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.",
                           ""}));
    for (char c : state_.buffer.SendTrace) ASSERT_EQ(c, '\0');
    for (char c : state_.buffer.RecvTrace) ASSERT_EQ(c, '\0');
    size_t sent = 0;
    // The service saw 4 bytes, the short command's own length, not the earlier 288.
    fake_pcsc_last_command(&sent);
    EXPECT_EQ(sent, 4U);
}

}  // namespace
