// What the card does with each message of vpcd: control bytes, commands of any length and
// the fault plan, without a socket.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "VpcdDialogue.h"
#include "XbrTestCardPin.h"

namespace qel::vcard {
namespace {

CardOptions optionsFrom(std::vector<std::string_view> args) {
    auto parsed = parseCardOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
    return std::get<CardOptions>(std::move(parsed));
}

std::string answerOf(const Turn& turn) {
    return turn.answer ? toHex(*turn.answer) : "(none)";
}

// vpcd waits for an answer to every command, so a card silent on a short one blocks the
// caller's transmit until the card is pulled.
TEST(VpcdDialogue, CommandsShorterThanAHeaderGetWrongLength) {
    const auto options = optionsFrom({});
    VpcdDialogue dialogue(options, [](std::string_view) {});
    for (const Bytes& command : {Bytes{}, Bytes{0x00, 0xA4}, Bytes{0x00, 0xA4, 0x03},
                                 Bytes{0x80, 0xCA}, Bytes{0x00, 0x20, 0x00}}) {
        const Turn turn = dialogue.onMessage(command);
        EXPECT_EQ(answerOf(turn), "67 00") << toHex(command);
        EXPECT_FALSE(turn.leave);
    }
    EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{0x00, 0xA4, 0x03, 0x00})), "90 00");
}

TEST(VpcdDialogue, OneByteIsAControlByte) {
    const auto options = optionsFrom({"--atr", "3B 02 11 22"});
    VpcdDialogue dialogue(options, [](std::string_view) {});
    EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{0x04})), "3B 02 11 22");
    for (const int control : {0x00, 0x01, 0x02, 0x03, 0xFF}) {
        EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{static_cast<std::uint8_t>(control)})), "(none)")
            << control;
    }
}

TEST(VpcdDialogue, FaultPlanDecidesAnswerLeaveAndSilence) {
    const Bytes select{0x00, 0xA4, 0x03, 0x00};
    {
        const auto options = optionsFrom({"--leave-after", "1", "--delay", "5"});
        VpcdDialogue dialogue(options, [](std::string_view) {});
        const Turn turn = dialogue.onMessage(select);
        EXPECT_EQ(answerOf(turn), "90 00");
        EXPECT_TRUE(turn.delayed);
        EXPECT_TRUE(turn.leave) << "leaves right after its first answer";
    }
    {
        const auto options = optionsFrom({"--leave-at", "A4"});
        VpcdDialogue dialogue(options, [](std::string_view) {});
        const Turn turn = dialogue.onMessage(select);
        EXPECT_EQ(answerOf(turn), "(none)");
        EXPECT_TRUE(turn.leave);
    }
    {
        const auto options = optionsFrom({"--mute-after", "0"});
        VpcdDialogue dialogue(options, [](std::string_view) {});
        EXPECT_EQ(answerOf(dialogue.onMessage(select)), "(none)");
        EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{0x04})), "(none)") << "no ATR once silent";
        EXPECT_EQ(answerOf(dialogue.onMessage(Bytes{})), "(none)");
    }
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
    EXPECT_EQ(notes[0], "> 00 20 00 10 08 ** ** ** ** ** ** ** **");
    EXPECT_EQ(notes[1], "< 90 00");
}

}  // namespace
}  // namespace qel::vcard
