// What the card does with each message of vpcd: control bytes, commands of any length and
// the fault plan, without a socket.
#include <XbrTestCardPin.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "VpcdDialogue.h"
#include "XbrTestCardPin.h"

namespace qel::vcard {
namespace {

// On a parse error the failure is recorded, then std::get throws std::bad_variant_access.
CardOptions optionsFrom(std::vector<std::string_view> args) {
    auto parsed = parseCardOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
    return std::get<CardOptions>(std::move(parsed));
}

std::string answerOf(const Turn& turn) {
    // "(none)" stands for no answer at all, so silence cannot be mistaken for an empty answer.
    return turn.answer ? toHex(*turn.answer) : "(none)";
}

// vpcd waits for an answer to every command, so a card silent on a short one blocks the
// caller's transmit until the card is pulled.
TEST(VpcdDialogue, CommandsShorterThanAHeaderGetWrongLength) {
    const auto options = optionsFrom({});
    VpcdDialogue dialogue(options, [](std::string_view) {});
    // Messages of zero, two and three bytes all get 67 00; a single byte is a control byte and is
    // left out here.
    for (const Bytes& command : {Bytes{}, Bytes{0x00, 0xA4}, Bytes{0x00, 0xA4, 0x03},
                                 Bytes{0x80, 0xCA}, Bytes{0x00, 0x20, 0x00}}) {
        const Turn turn = dialogue.onMessage(command);
        EXPECT_EQ(answerOf(turn), "67 00") << toHex(command);
        EXPECT_FALSE(turn.leave);
    }
    // Four bytes are already a full case-1 command.
    EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{0x00, 0xA4, 0x03, 0x00})), "90 00");
}

TEST(VpcdDialogue, OneByteIsAControlByte) {
    const auto options = optionsFrom({"--atr", "3B 02 11 22"});
    VpcdDialogue dialogue(options, [](std::string_view) {});
    // Control byte 04 asks for the ATR; the others shown here get no answer.
    EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{0x04})), "3B 02 11 22");
    for (const int control : {0x00, 0x01, 0x02, 0x03, 0xFF}) {
        EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{static_cast<std::uint8_t>(control)})), "(none)")
            << control;
    }
}

// A warm reset (02) and a cold one (00 then 01) each leave the ATR the card answered with in
// its log, once: the polls for the ATR in between are no news.
TEST(VpcdDialogue, TheAtrAfterAPowerUpOrResetIsNotedOnce) {
    const auto options = optionsFrom({"--atr", "3B 02 11 22"});
    std::vector<std::string> notes;
    VpcdDialogue dialogue(options, [&notes](std::string_view text) { notes.emplace_back(text); });
    // The trace reads: 01 power on, 04 ATR, 04 quiet, 02 reset, 04 ATR, 04 quiet, 00 power off, 01
    // power on, 04 ATR. That makes seven notes.
    for (const int control : {0x01, 0x04, 0x04, 0x02, 0x04, 0x04, 0x00, 0x01, 0x04}) {
        dialogue.onMessage(Bytes{static_cast<std::uint8_t>(control)});
    }
    EXPECT_EQ(notes,
              (std::vector<std::string>{"power on", "ATR 3B 02 11 22", "reset", "ATR 3B 02 11 22",
                                        "power off", "power on", "ATR 3B 02 11 22"}));
}

TEST(VpcdDialogue, FaultPlanDecidesAnswerLeaveAndSilence) {
    const Bytes select{0x00, 0xA4, 0x03, 0x00};
    {
        // The card answers and waits the delay, and the turn still asks to leave afterwards.
        const auto options = optionsFrom({"--leave-after", "1", "--delay", "5"});
        VpcdDialogue dialogue(options, [](std::string_view) {});
        const Turn turn = dialogue.onMessage(select);
        EXPECT_EQ(answerOf(turn), "90 00");
        EXPECT_GT(turn.delay.count(), 0);
        EXPECT_TRUE(turn.leave) << "leaves right after its first answer";
    }
    {
        // Leaving at an instruction means leaving before answering it.
        const auto options = optionsFrom({"--leave-at", "A4"});
        VpcdDialogue dialogue(options, [](std::string_view) {});
        const Turn turn = dialogue.onMessage(select);
        EXPECT_EQ(answerOf(turn), "(none)");
        EXPECT_TRUE(turn.leave);
    }
    {
        // Muted from the start, the card answers neither a command, an ATR poll nor an empty
        // message.
        const auto options = optionsFrom({"--mute-after", "0"});
        VpcdDialogue dialogue(options, [](std::string_view) {});
        EXPECT_EQ(answerOf(dialogue.onMessage(select)), "(none)");
        EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{0x04})), "(none)") << "no ATR once silent";
        EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{})), "(none)");
    }
}

TEST(VpcdDialogue, ASlowCommandAndACorruptRecordTouchTheirCommandAlone) {
    const auto options =
        optionsFrom({"--delay", "5", "--slow-command", "3=300", "--corrupt-record", "2"});
    VpcdDialogue dialogue(options, [](std::string_view) {});
    Bytes verify{0x00, 0x20, 0x00, 0x10, 0x08};
    // Raw ASCII digits, the same bytes that "3" plus the digit gives in CardLogicTest.
    for (const char digit : std::string_view(xbr::kDefaultTestCardPin)) {
        verify.push_back(static_cast<std::uint8_t>(digit));
    }
    std::vector<Bytes> commands{{0x00, 0xA4, 0x03, 0x00},
                                verify,
                                {0x00, 0xA4, 0x01, 0x00, 0x02, 0x46, 0x40},
                                {0x00, 0xA4, 0x02, 0x00, 0x02, 0x00, 0x04}};
    for (const std::uint8_t record : {std::uint8_t{1}, std::uint8_t{2}}) {
        Bytes write{0x00, 0xD2, record, 0x04, 0x40};
        // Fills the record with 64 bytes of 31 after the five header bytes.
        write.resize(5 + 0x40, 0x31);
        commands.push_back(write);
        commands.push_back({0x00, 0xB2, record, 0x04, 0x40});
    }
    std::vector<long> delays;
    std::vector<std::string> readBack;
    for (const Bytes& command : commands) {
        const Turn turn = dialogue.onMessage(command);
        delays.push_back(static_cast<long>(turn.delay.count()));
        // The first five characters keep the first two bytes, such as "31 31".
        if (command[1] == 0xB2) readBack.push_back(answerOf(turn).substr(0, 5));
    }
    // Eight commands at the base delay of 5. The third, counted from 1, gets 300 more, so 305.
    EXPECT_EQ(delays, (std::vector<long>{5, 5, 305, 5, 5, 5, 5, 5}));
    // Record 2 reads back CE 31: CE is the bitwise complement of 31, and the second byte is
    // untouched.
    EXPECT_EQ(readBack, (std::vector<std::string>{"31 31", "CE 31"}));
}

TEST(VpcdDialogue, VerboseNotesMaskThePin) {
    const auto options = optionsFrom({});
    std::vector<std::string> notes;
    VpcdDialogue dialogue(options, [&](std::string_view text) { notes.emplace_back(text); });
    Bytes verify{0x00, 0x20, 0x00, 0x10, 0x08};
    verify.insert(verify.end(), std::begin(xbr::kDefaultTestCardPin),
                  std::end(xbr::kDefaultTestCardPin) - 1);
    dialogue.onMessage(verify);
    ASSERT_EQ(notes.size(), 2u);
    // "> " marks the command as sent, "< " the answer.
    EXPECT_EQ(notes[0], "> 00 20 00 10 08 ** ** ** ** ** ** ** **");
    EXPECT_EQ(notes[1], "< 90 00");
}

}  // namespace
}  // namespace qel::vcard
