/*
 * Checks `ReadAtr` against a table of well-formed and broken answers-to-reset, by failure name or
 * by protocols and historical text. Also checks that `HistoricalText` falls back to hexadecimal
 * for bytes that could split or corrupt a record cell.
 */
#include <gtest/gtest.h>

#include "checks/AtrFacts.h"

namespace qel {
namespace {

// Reads one byte for every three characters: two hex digits and a separator. An empty string
// yields no bytes, and the caller's appended blank does no harm.
std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The rows show three failure names: "ATR TS" for a bad or missing first byte, "ATR TCK" for a
// check byte that does not sum to zero, and "ATR length" when bytes are missing or extra.
TEST(AtrFacts, ReadsEachAnswerByTheRulesOfItsInterfaceBytes) {
    struct Row {
        const char* why;
        std::string atr;
        std::string failure;
        std::string protocols;
        std::string historical;
    };
    const std::string virtualCard = "3B 8F 80 01 51 45 4C 20 56 43 41 52 44 20 31 2E 32 2E 30 27";
    const Row rows[] = {
        {"the virtual card: T=0 then T=1, fifteen printable bytes", virtualCard, "", "T=0 T=1",
         "QEL VCARD 1.2.0"},
        {"T=0 alone needs no check byte", "3B 02 14 50", "", "T=0", "14 50"},
        {"inverse convention, TA1 TB1 TC1, T=0 implied", "3F 75 13 00 00 01 02 03 04 05", "", "T=0",
         "01 02 03 04 05"},
        {"T=1 with its check byte", "3B 81 81 31 FE 45 80 0A", "", "T=1", "80"},
        {"global bytes under T=15 need the check byte too", "3B 80 1F 03 9C", "", "T=0", ""},
        {"a power-up that raced the removal: thirteen zeros left over",
         virtualCard + " 00 00 00 00 00 00 00 00 00 00 00 00 00", "ATR length", "", ""},
        {"a historical byte missing", "3B 03 14 50", "ATR length", "", ""},
        {"TD1 announced, absent", "3B 80", "ATR length", "", ""},
        {"the check byte missing", "3B 8F 80 01 51 45 4C 20 56 43 41 52 44 20 31 2E 32 2E 30",
         "ATR length", "", ""},
        {"a byte after the check byte", virtualCard + " 00", "ATR length", "", ""},
        {"a check byte that does not sum to zero",
         "3B 8F 80 01 51 45 4C 20 56 43 41 52 44 20 31 2E 32 2E 30 28", "ATR TCK", "", ""},
        {"neither convention", "3C 00", "ATR TS", "", ""},
        {"too short for T0", "3B", "ATR length", "", ""},
        {"no byte at all", "", "ATR TS", "", ""},
    };
    // For a broken answer only the failure name is compared; its protocols and historical bytes
    // are not checked.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::vector<uint8_t> atr = Bytes(row.atr + " ");
        const AtrFacts facts = ReadAtr(atr);
        EXPECT_EQ(facts.failure, row.failure);
        if (!row.failure.empty()) continue;
        EXPECT_EQ(ProtocolsText(facts.protocols), row.protocols);
        EXPECT_EQ(HistoricalText(facts.historicalBytes), row.historical);
    }
}

// One unsafe byte switches the whole text to blank-separated hex, while fully printable bytes, as
// in the virtual-card row, stay text.
TEST(AtrFacts, HistoricalBytesThatCouldBreakARecordCellAreShownAsHexadecimal) {
    const std::vector<uint8_t> comma{'A', ',', 'B'}, quote{'"'}, control{'A', '\n'};
    EXPECT_EQ(HistoricalText(comma), "41 2C 42");
    EXPECT_EQ(HistoricalText(quote), "22");
    EXPECT_EQ(HistoricalText(control), "41 0A");
}

}  // namespace
}  // namespace qel
