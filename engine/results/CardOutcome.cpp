/*
 * Sums a card's exchange times into the nearest-rank median, 95th percentile and maximum, and
 * turns each CardEnding into its text and back. CardEndingFrom finds its match by asking
 * CardEndingText, so the two directions cannot drift apart.
 */
#include "results/CardOutcome.h"

namespace qel {

std::optional<CommandTimes> SumUpCommandTimes(const TimeCounts& micros) {
    int64_t n = 0;
    for (const auto& [time, count] : micros) n += count;
    if (n == 0) return std::nullopt;
    // Rank k of n, from 1, in whole numbers: ceil(n p / 100).
    const auto atRank = [&](int64_t percent) {
        // Integer ceiling of n times percent over 100: with n = 7 times the median's rank is (350
        // + 99) / 100 = 4 and the 95th percentile's is (665 + 99) / 100 = 7, the largest.
        const int64_t rank = (n * percent + 99) / 100;
        int64_t seen = 0;
        for (const auto& [time, count] : micros) {
            seen += count;
            if (seen >= rank) return time;
        }
        return micros.rbegin()->first;
    };
    return CommandTimes{atRank(50), atRank(95), micros.rbegin()->first};
}

QString CardEndingText(CardEnding ending) {
    switch (ending) {
        case CardEnding::Completed:
            return QStringLiteral("completed");
        case CardEnding::Failed:
            return QStringLiteral("failed");
        case CardEnding::CardRemoved:
            return QStringLiteral("card removed");
        case CardEnding::Stopped:
            return QStringLiteral("stopped");
    }
    return QString();
}

std::optional<CardEnding> CardEndingFrom(const QString& text) {
    for (const CardEnding ending : {CardEnding::Completed, CardEnding::Failed,
                                    CardEnding::CardRemoved, CardEnding::Stopped}) {
        if (CardEndingText(ending) == text) return ending;
    }
    return std::nullopt;
}

}  // namespace qel
