#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "results/CardOutcome.h"

namespace qel {

// The figures of a run, card by card. Called from qel-bench-run's console panel: add()
// for every finished card, SummaryText() at the orderly shutdown (N cards, Ctrl-C,
// SIGTERM); the process that runs several readers merges one summary per reader.
//
// The seconds and the commands per second count the PASS cards only: a failed card's
// time ends wherever it failed, and would flatter or spoil the figures at random.
class RunSummary {
  public:
    struct Seconds {
        double min;
        // The middle value; for an even count the mean of the two middle ones.
        double median;
        // Nearest rank: the ceil(0.95 * n)-th smallest, always a time that was measured.
        double p95;
        double max;
    };

    void add(const CardOutcome& card);
    void merge(const RunSummary& other);

    int cards() const { return passed_ + failed_; }
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    // PASS in per cent of the cards; none without cards.
    std::optional<double> yieldPercent() const;
    // None without a PASS card.
    std::optional<Seconds> seconds() const;
    // The PASS cards' commands over their seconds; none while those add up to nothing.
    std::optional<double> commandsPerSecond() const;

  private:
    int passed_ = 0;
    int failed_ = 0;
    std::vector<double> passSeconds_;
    double totalSeconds_ = 0.0;
    int64_t passCommands_ = 0;
};

// The block printed at the end of a run, one figure a line, the values aligned on the
// right; "-" where a figure has no value. Seconds with four decimals, the yield and the
// commands per second with one, in the locale's number format.
QString SummaryText(const RunSummary& summary, const QLocale& locale = QLocale());

// One table for several readers: a row per reader, in the order given, and a total row.
QString CombinedSummaryText(const std::vector<std::pair<QString, RunSummary>>& readers,
                            const QLocale& locale = QLocale());

// The same figures for --json, as one line of compact JSON without its line end: kind
// "summary", cards, passed, failed, yieldPercent, seconds {min, median, p95, max} and
// commandsPerSecond, unrounded, null where the table shows "-". For several readers the
// figures are the total's, and readers holds each reader's, with its name as reader.
QByteArray SummaryJsonLine(const RunSummary& summary);
QByteArray CombinedSummaryJsonLine(const std::vector<std::pair<QString, RunSummary>>& readers);
// Whether a line of a child's stdout is its summary, which the combined one replaces.
bool IsSummaryJsonLine(const QByteArray& line);

}  // namespace qel
