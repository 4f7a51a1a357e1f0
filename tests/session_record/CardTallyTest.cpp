// What a card's exchanges add up to: commands, status words other than 90 00, and the
// first failure with its step.

#include <XbrPcScWin.h>
#include <gtest/gtest.h>

#include <vector>

#include "QtPrinting.h"
#include "results/CardTally.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Command headers and the good status shared by the tests below; each case reuses them rather than
// spelling the bytes again.
const Bytes kSelectPf{0x00, 0xA4, 0x03, 0x00};
const Bytes kSelectDf{0x00, 0xA4, 0x01, 0x00, 0x02, 0x46, 0x40};
const Bytes kReadRec{0x00, 0xB2, 0x01, 0x04, 0x40};
const Bytes kOk{0x90, 0x00};

}  // namespace

// Known headers are named by instruction and P1 (A4 with P1 03, 01, 02 or 04; D2 with P1 01 or
// 00), a command the script lacks by its first four bytes in hex, a shorter one by all it has, and
// an empty one by nothing.
TEST(CardTally, NamesTheScriptsCommands) {
    const std::vector<std::pair<Bytes, QString>> cases{
        {kSelectPf, "SelectPF"},
        {kSelectDf, "SelectDF"},
        {{0x00, 0xA4, 0x02, 0x00, 0x02, 0x00, 0x04}, "SelectEF"},
        {{0x00, 0xA4, 0x04, 0x00, 0x0E}, "SelectPSE"},
        {{0x00, 0x20, 0x00, 0x10, 0x08}, "VerifyPin"},
        {{0x00, 0xD2, 0x01, 0x04, 0x40}, "UpdateRec"},
        {{0x00, 0xD2, 0x00, 0x05, 0x42}, "WriteRec"},
        {kReadRec, "ReadRec"},
        {{0x6F, 0x15, 0x84, 0x0E, 0x31}, "6F 15 84 0E"},
        {{0x00, 0xA4}, "00 A4"},
        {{}, ""},
    };
    for (const auto& [command, name] : cases) EXPECT_EQ(qel::CommandName(command), name);
}

namespace {

// The counting fields that the tally fills in, as one comparable text.
std::string Filled(const qel::CardTally& tally) {
    // A fresh outcome per call, so each expected text shows only what this tally filled in.
    qel::CardOutcome card;
    tally.fill(card);
    return QStringLiteral("%1 commands, %2 not 90 00, '%3' at '%4'")
        .arg(card.commandsSent)
        .arg(card.responsesNot9000)
        .arg(card.firstFailure, card.failedCommand)
        .toStdString();
}

}  // namespace

TEST(CardTally, CountsAndKeepsTheFirstFailure) {
    qel::CardTally tally;
    // All five exchanges count as commands, failed transmissions included, while the recordFailure
    // below adds none.
    tally.recordExchange(kSelectPf, kOk, XBR_SUCCESS, 0);
    tally.recordExchange(kSelectDf, Bytes{0x6A, 0x82}, XBR_SUCCESS, 0);
    tally.recordExchange(kReadRec, Bytes(64, 0x90), XBR_SUCCESS, 0);  // data, then 90 90
    tally.recordExchange(kReadRec, Bytes{0x90}, XBR_PCSC_SCARDTRANSMIT_ERR, 0);
    tally.recordExchange(kSelectPf, {}, XBR_PCSC_SCARDTRANSMIT_ERR, 0);
    // A failure after an earlier one leaves the first in place: the result still names the
    // transmit error at ReadRec, not InitReader.
    tally.recordFailure("InitReader", XBR_PCSC_SCARDCONNECT_ERR);
    EXPECT_EQ(Filled(tally), "5 commands, 2 not 90 00, 'XBR_PCSC_SCARDTRANSMIT_ERR' at 'ReadRec'");

    // A new card starts from nothing; a failure before any exchange is named by its step.
    tally.reset();
    // With no exchange since reset, the failure is named by the step given here.
    tally.recordFailure("InitReader", XBR_PCSC_SCARDCONNECT_ERR);
    EXPECT_EQ(Filled(tally),
              "0 commands, 0 not 90 00, 'XBR_PCSC_SCARDCONNECT_ERR' at 'InitReader'");

    tally.reset();
    tally.recordExchange(kSelectPf, kOk, XBR_SUCCESS, 0);
    // One clean exchange leaves the failure and its command empty.
    EXPECT_EQ(Filled(tally), "1 commands, 0 not 90 00, '' at ''");
}

// Nearest rank takes the sorted value at rank ceil(p·n): for 400, 100, 300, 200 the median is rank
// ceil(0.5·4) = 2, giving 200, and the 95th percentile is rank ceil(0.95·4) = 4, giving 400; with
// twenty values the 95th is rank 19, so one slow value at rank 20 stays out and a second one
// reaches it.
TEST(CardTally, SumsUpTheTimesOfTheCardsExchangesByNearestRank) {
    struct Row {
        const char* why;
        std::vector<int64_t> micros;
        std::string times;  // median, 95th percentile, maximum
    };
    std::vector<int64_t> oneSlow(20, 100);
    // The slow value's place is arbitrary, as the times are sorted before ranking.
    oneSlow[7] = 9000;
    std::vector<int64_t> twoSlow = oneSlow;
    twoSlow[12] = 8000;
    const Row rows[] = {
        {"no exchange", {}, "none"},
        {"one exchange", {250}, "250 250 250"},
        {"an even count takes the lower middle", {400, 100, 300, 200}, "200 400 400"},
        {"one slow command in twenty shows in the maximum alone", oneSlow, "100 100 9000"},
        {"two in twenty reach the 95th percentile", twoSlow, "100 8000 9000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        qel::CardTally tally;
        for (const int64_t micros : row.micros) {
            tally.recordExchange(kSelectPf, kOk, XBR_SUCCESS, micros);
        }
        qel::CardOutcome card;
        tally.fill(card);
        // No exchange leaves no command times at all, printed as "none".
        const std::string times = card.commandTimes
                                      ? std::to_string(card.commandTimes->medianMicros) + " " +
                                            std::to_string(card.commandTimes->p95Micros) + " " +
                                            std::to_string(card.commandTimes->maxMicros)
                                      : "none";
        EXPECT_EQ(times, row.times);
    }
}
