// The figures of a run over small known sets of cards, and the texts that show them.

#include <gtest/gtest.h>

#include "QtPrinting.h"
#include "RunSummary.h"

using qel::CardOutcome;
using qel::RunSummary;
using qel::Verdict;

namespace {

// Only the verdict, time and command count are set; every other field keeps its default.
CardOutcome Card(Verdict verdict, double seconds, int commands) {
    CardOutcome card;
    card.verdict = verdict;
    card.seconds = seconds;
    card.commandsSent = commands;
    return card;
}

RunSummary Summary(const std::vector<CardOutcome>& cards) {
    RunSummary summary;
    for (const CardOutcome& card : cards) summary.add(card);
    return summary;
}

// n PASS cards of 1, 2, ... n seconds (given in any order), 10 commands each.
std::vector<CardOutcome> Ramp(int n) {
    std::vector<CardOutcome> cards;
    // The cards are added from slowest to fastest, so the figures cannot rely on the order in
    // which they arrive.
    for (int i = n; i >= 1; --i) cards.push_back(Card(Verdict::Pass, i, 10));
    return cards;
}

// A mixed run: three PASS cards and one FAILED card whose time and commands count for
// nothing but the verdict.
std::vector<CardOutcome> Mixed() {
    // Leaving out the FAILED card gives the expected figures: a rate of 3·52 = 156 commands over
    // 0.06 s, which is 2600, and a time range of 0.01 to 0.03.
    return {Card(Verdict::Pass, 0.03, 52), Card(Verdict::Failed, 9.0, 100),
            Card(Verdict::Pass, 0.01, 52), Card(Verdict::Pass, 0.02, 52)};
}

}  // namespace

TEST(RunSummary, FiguresOfKnownSets) {
    struct Case {
        const char* name;
        std::vector<CardOutcome> cards;
        int passed, failed;
        std::optional<double> yield;
        std::optional<RunSummary::Seconds> seconds;
        std::optional<double> rate;
    };
    // Worked figures: 52 commands in 0.5 s is 104 per second. Ramp(4) has a median of (2+3)/2 =
    // 2.5. The 95th percentile is the rank 0.95·n rounded up: 19 of 20 and 20 of 21. Ramp(20)'s
    // rate is 200 commands over 1+…+20 = 210 s. A single FAILED card gives a yield of 0 but no
    // times and no rate, and a PASS of 0 s gives no rate rather than a division by zero.
    const std::vector<Case> cases{
        {"no card", {}, 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {"one PASS",
         {Card(Verdict::Pass, 0.5, 52)},
         1,
         0,
         100.0,
         RunSummary::Seconds{0.5, 0.5, 0.5, 0.5},
         104.0},
        {"one FAILED", {Card(Verdict::Failed, 0.5, 52)}, 0, 1, 0.0, std::nullopt, std::nullopt},
        {"even count: median between the middle two", Ramp(4), 4, 0, 100.0,
         RunSummary::Seconds{1, 2.5, 4, 4}, 4.0},
        {"20 cards: the 19th is the 95th percentile", Ramp(20), 20, 0, 100.0,
         RunSummary::Seconds{1, 10.5, 19, 20}, 200.0 / 210.0},
        {"21 cards: the 20th", Ramp(21), 21, 0, 100.0, RunSummary::Seconds{1, 11, 20, 21},
         210.0 / 231.0},
        {"a failed card counts in the yield only", Mixed(), 3, 1, 75.0,
         RunSummary::Seconds{0.01, 0.02, 0.03, 0.03}, 156.0 / 0.06},
        {"a PASS of no measurable time",
         {Card(Verdict::Pass, 0.0, 52)},
         1,
         0,
         100.0,
         RunSummary::Seconds{0, 0, 0, 0},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunSummary summary = Summary(c.cards);
        EXPECT_EQ(summary.cards(), c.passed + c.failed);
        EXPECT_EQ(summary.passed(), c.passed);
        EXPECT_EQ(summary.failed(), c.failed);
        EXPECT_EQ(summary.yieldPercent(), c.yield);
        const auto seconds = summary.seconds();
        // ASSERT_EQ stops the case before an absent optional could be dereferenced.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_DOUBLE_EQ(seconds->min, c.seconds->min);
            EXPECT_DOUBLE_EQ(seconds->median, c.seconds->median);
            EXPECT_DOUBLE_EQ(seconds->p95, c.seconds->p95);
            EXPECT_DOUBLE_EQ(seconds->max, c.seconds->max);
        }
        ASSERT_EQ(summary.commandsPerSecond().has_value(), c.rate.has_value());
        if (c.rate) {
            EXPECT_DOUBLE_EQ(*summary.commandsPerSecond(), *c.rate);
        }
    }
}

// The merge needs every card's time, not two sets of figures. All the PASS times, 0.01, 0.02,
// 0.03, 1, 2 and 3, give a median of (0.03+1)/2 = 0.515, which neither median alone (2 and 0.02)
// could yield.
TEST(RunSummary, MergedReadersGiveTheFiguresOfAllTheirCards) {
    RunSummary merged = Summary(Ramp(3));
    merged.merge(Summary(Mixed()));
    std::vector<CardOutcome> all = Ramp(3);
    for (const CardOutcome& card : Mixed()) all.push_back(card);
    const RunSummary together = Summary(all);
    EXPECT_EQ(merged.cards(), together.cards());
    EXPECT_EQ(merged.failed(), together.failed());
    EXPECT_EQ(merged.seconds()->median, together.seconds()->median);
    EXPECT_EQ(merged.seconds()->p95, together.seconds()->p95);
    EXPECT_DOUBLE_EQ(*merged.commandsPerSecond(), *together.commandsPerSecond());
}

// The value column's width follows the widest value, here 2600.0. The yield and the rate have one
// decimal, the seconds four.
TEST(RunSummary, TheBlockAlignsItsValues) {
    EXPECT_EQ(qel::SummaryText(Summary(Mixed()), QLocale::c()),
              "cards                         4\n"
              "PASS                          3\n"
              "FAILED                        1\n"
              "yield %                    75.0\n"
              "seconds min              0.0100\n"
              "seconds median           0.0200\n"
              "seconds 95th percentile  0.0300\n"
              "seconds max              0.0300\n"
              "commands per second      2600.0\n");
    // Figures that are not defined show as "-"; with no wide value the column is only one
    // character wide.
    EXPECT_EQ(qel::SummaryText(Summary({}), QLocale(QLocale::German)),
              "cards                    0\n"
              "PASS                     0\n"
              "FAILED                   0\n"
              "yield %                  -\n"
              "seconds min              -\n"
              "seconds median           -\n"
              "seconds 95th percentile  -\n"
              "seconds max              -\n"
              "commands per second      -\n");
    // The locale's decimal separator, and no group separator to shift a column.
    EXPECT_TRUE(qel::SummaryText(Summary(Mixed()), QLocale(QLocale::German))
                    .endsWith(QStringLiteral("seconds max              0,0300\n"
                                             "commands per second      2600,0\n")));
}

// The total row is worked from all six cards, not from the three rows: 5 of 6 PASS is 83.3 %. The
// PASS times 0.01, 0.02, 0.03, 1 and 2 give a median of 0.03 and a 95th percentile of rank 5,
// which is 2. The rate is (156+20)/(0.06+3) = 57.5, and Ramp(2)'s own rate is 20/3 = 6.7.
TEST(RunSummary, SeveralReadersInOneTableWithTheirTotal) {
    EXPECT_EQ(qel::CombinedSummaryText({{"Acme KVR480 00 00", Summary(Mixed())},
                                        {"Acme KVR480 00 01", Summary({})},
                                        {"Acme KVR480 01 00", Summary(Ramp(2))}},
                                       QLocale::c()),
              "reader             cards  PASS  FAILED  yield %   min s  median s   p95 s   "
              "max s  commands/s\n"
              "Acme KVR480 00 00      4     3       1     75.0  0.0100    0.0200  0.0300  "
              "0.0300      2600.0\n"
              "Acme KVR480 00 01      0     0       0        -       -         -       -       "
              "-           -\n"
              "Acme KVR480 01 00      2     2       0    100.0  1.0000    1.5000  2.0000  "
              "2.0000         6.7\n"
              "total                  6     5       1     83.3  0.0100    0.0300  2.0000  "
              "2.0000        57.5\n");
}

// For --json, the same figures unrounded, null where the table shows "-"; a PSE loop's
// card counts for its verdict and has no time to add.
TEST(RunSummary, JsonObjectsHoldTheTablesFigures) {
    // The PSE card counts as passed, which gives 4 of 5 and a yield of 80. Its 3 commands and its
    // time are not added, so the rate stays at 2600.
    CardOutcome pse = Card(Verdict::Pass, 0.0, 3);
    pse.pseLoop = true;
    std::vector<CardOutcome> cards = Mixed();
    cards.push_back(pse);
    // The keys come in alphabetical order, and whole figures are written without decimals.
    EXPECT_EQ(qel::SummaryJsonLine(Summary(cards)).toStdString(),
              R"({"cards":5,"commandsPerSecond":2600,"failed":1,"kind":"summary","passed":4,)"
              R"("seconds":{"max":0.03,"median":0.02,"min":0.01,"p95":0.03},"yieldPercent":80})");
    EXPECT_EQ(qel::SummaryJsonLine(Summary({})).toStdString(),
              R"({"cards":0,"commandsPerSecond":null,"failed":0,"kind":"summary","passed":0,)"
              R"("seconds":null,"yieldPercent":null})");
    // The combined line carries the total at the top level and each reader's figures, with its
    // name, in the "readers" array.
    const QByteArray combined = qel::CombinedSummaryJsonLine(
        {{"Acme KVR480 00 00", Summary(Mixed())}, {"Acme KVR480 00 01", Summary(Ramp(2))}});
    EXPECT_TRUE(qel::IsSummaryJsonLine(combined));
    EXPECT_TRUE(combined.startsWith(R"({"cards":6,)")) << combined.toStdString();
    EXPECT_NE(combined.indexOf(R"("readers":[{"cards":4,)"), -1) << combined.toStdString();
    EXPECT_NE(combined.indexOf(R"("reader":"Acme KVR480 00 01",)"), -1) << combined.toStdString();
    // The line is not taken as a summary, since its kind is card.
    EXPECT_FALSE(qel::IsSummaryJsonLine(R"({"kind":"card"})"));
}
