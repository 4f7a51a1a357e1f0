// The selection loop of the payment system environment against the virtual card's chain.
#include "UtilityOnBench.h"

namespace qel::e2e {
namespace {

using PseLoopOnBench = UtilityOnBench;

TEST_F(PseLoopOnBench, WalksTheCardsChainToItsEndThenWaitsForTheRemoval) {
    constexpr qsizetype kChain = 4;
    controller().setPseLoopMode(true);
    bench.insert(0, {"--pse-chain", std::to_string(kChain), "-v"});
    startWithReader(0);
    ASSERT_TRUE(awaitRunEnd());
    // The loop's timer is stopped once the run has ended.
    EXPECT_FALSE(controller().pseLoopTimer().isActive());

    const QStringList lines = logLines();
    // The log holds two opening lines, then one Send line and one Receive line per link: 2 + 2 × 4
    // = 10 lines.
    ASSERT_EQ(lines.size(), 2 + 2 * kChain) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ATR:"));
    EXPECT_EQ(lines[2], QStringLiteral("Send Data: 00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 "
                                       "44 46 30 31 00 "));
    const auto received = cardCommands(0);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kChain));
    for (qsizetype i = 0; i < kChain; ++i) {
        const QString& sent = lines[2 + 2 * i];
        const QString& answer = lines[3 + 2 * i];
        ASSERT_TRUE(answer.startsWith(QStringLiteral("Receive Data: "))) << answer.toStdString();
        if (i > 0) {
            EXPECT_EQ(TracedBytes(sent), TracedBytes(lines[1 + 2 * i]))
                << "the previous response goes back whole, status word included";
        }
        // The card's own log must hold each traced command, with the "Send Data: " prefix and the
        // trailing space stripped.
        EXPECT_EQ(received[static_cast<std::size_t>(i)],
                  sent.mid(QStringLiteral("Send Data: ").size()).trimmed().toStdString());
        const QByteArray response = TracedBytes(answer);
        ASSERT_GE(response.size(), 6);
        // Byte 2 of the response must equal 0x70 at the last link and at no earlier one.
        EXPECT_EQ(static_cast<uint8_t>(response[2]) == 0x70, i == kChain - 1)
            << answer.toStdString();
    }
    // PseRound ends at the chain's length, and it is checked again after removal, which sets it
    // back to 0.
    EXPECT_EQ(state().PseRound, kChain);

    // After the chain, the run asks for the card to be removed, and only then is the removal done.
    ASSERT_TRUE(waitFor("the removal request", [&] {
        return panel.status == QStringLiteral("Remove the card please !!!");
    }));
    ASSERT_TRUE(removeCard(0));
    EXPECT_EQ(state().PseRound, 0);
}

}  // namespace
}  // namespace qel::e2e
