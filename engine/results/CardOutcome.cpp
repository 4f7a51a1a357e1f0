#include "results/CardOutcome.h"

#include <algorithm>
#include <vector>

namespace qel {

std::optional<CommandTimes> SumUpCommandTimes(std::span<const int64_t> micros) {
    if (micros.empty()) return std::nullopt;
    std::vector<int64_t> sorted(micros.begin(), micros.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // Rank k of n, from 1, is index k - 1; ceil(n p) in whole numbers.
    const auto atRank = [&](std::size_t percent) { return sorted[(n * percent + 99) / 100 - 1]; };
    return CommandTimes{atRank(50), atRank(95), sorted.back()};
}

}  // namespace qel
