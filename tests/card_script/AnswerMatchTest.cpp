// A card's response held to what a script's command expects, and the failure's words.
#include <gtest/gtest.h>

#include <QByteArray>
#include <string>

#include "ScriptText.h"

namespace qel::script::test {
namespace {

// One check: a script line holding one item, a response in hex, and the exact failure text
// Mismatch must give.
struct MatchCase {
    const char* item;
    const char* response;  // hex, data then SW1 SW2
    std::string failure;   // empty: the response passes
};

// Lets gtest name a failing case by its script line and response.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.item << " <- " << c.response;
}

class AnswerMatch : public ::testing::TestWithParam<MatchCase> {};

// OnlyItem parses the line into its single item; Mismatch gives an empty string on a pass,
// otherwise the first failure.
TEST_P(AnswerMatch, TellsTheFirstFailure) {
    const ScriptItem item = OnlyItem(GetParam().item);
    EXPECT_EQ(Mismatch(item, GetParam().response), GetParam().failure);
}

// The cases show the order of checks: a status word must be present first, then the status list is
// checked, then the data byte by byte from byte 1. "(90 00) [01]" against 026A82 reports the
// status even though the data byte is also wrong. X matches any nibble, XX* matches any rest
// including none, and an item without expectations accepts any status.
const MatchCase kCases[] = {
    {"00 A4 04 00 (90 00)", "9000", ""},
    {"00 A4 04 00 (90 00)", "6A82", "expected 90 00, got 6A 82"},
    {"00 A4 04 00 (90 00, 61 XX, 6A 82)", "611C", ""},
    {"00 A4 04 00 (90 00, 61 XX, 6A 82)", "6F00", "expected 90 00, 61 XX or 6A 82, got 6F 00"},
    {"00 A4 04 00 (90 00, 61 XX)", "6200", "expected 90 00 or 61 XX, got 62 00"},
    {"00 A4 04 00 (6X XX)", "6C10", ""},
    {"00 A4 04 00 (6X XX)", "9000", "expected 6X XX, got 90 00"},
    {"00 A4 04 00 (9X X0)", "9F01", "expected 9X X0, got 9F 01"},
    {"00 A4 04 00 [6F XX 84 07 A0 00 00 00 03 10 10 XX*] (90 00)", "6F1A8407A0000000031010A5019000",
     ""},
    {"00 A4 04 00 [6F XX 84 07 A0 00 00 00 03 10 10 XX*] (90 00)", "6F1A8507A0000000031010A5019000",
     "data byte 3: expected 84, got 85"},
    {"00 A4 04 00 [6F XX 84 XX*]", "6F1A849000", ""},
    {"00 A4 04 00 [6F XX 84]", "6F1A84079000", "data byte 4: expected the end of the data, got 07"},
    {"00 A4 04 00 [6F XX 84 07]", "6F1A849000",
     "data byte 4: expected 07, got the end of the data"},
    {"00 A4 04 00 [6X]", "619000", ""},
    {"00 A4 04 00 [6X]", "719000", "data byte 1: expected 6X, got 71"},
    {"00 A4 04 00 []", "9000", ""},
    {"00 A4 04 00 []", "019000", "data byte 1: expected the end of the data, got 01"},
    {"00 A4 04 00 [XX*]", "9000", ""},
    {"00 A4 04 00 (90 00) [01]", "026A82", "expected 90 00, got 6A 82"},
    {"00 A4 04 00 (90 00) [01]", "029000", "data byte 1: expected 01, got 02"},
    {"00 A4 04 00", "6A82", ""},
    {"00 A4 04 00 (90 00)", "90", "expected a status word, got 90"},
    {"00 A4 04 00 []", "", "expected a status word, got nothing"},
};
INSTANTIATE_TEST_SUITE_P(Cases, AnswerMatch, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace qel::script::test
