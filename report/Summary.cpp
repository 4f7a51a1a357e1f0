/*
 * Turns the read cards into the page's figures in one pass over inputs.cards. Each card is tallied
 * per reader, in total, per day and per day-hour, and its command times and failure names are
 * gathered, while failed cards are kept by pointer. The gathered maps are then shaped into JSON
 * rows in map order, so readers, days and hours come out sorted by name or key. The station map
 * filled in that pass is read by every row builder, whose at() lookups find each reader because
 * the pass recorded one. The empty object tells the page which charts have nothing to draw, and
 * why.
 */
#include "Summary.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <map>

#include "QelVersion.h"

namespace qel::report {

namespace {

// Counts a group's cards; every verdict other than Pass counts as failed, so cards() is all cards
// added.
struct Tally {
    int pass = 0;
    int failed = 0;
    void add(const CardOutcome& card) { ++(card.verdict == Verdict::Pass ? pass : failed); }
    int cards() const { return pass + failed; }
};

// Yield is a percent with one decimal, or null for a group without cards: 7 of 9 passing gives
// round(777.8)/10 = 77.8.
QJsonValue Yield(const Tally& tally) {
    if (tally.cards() == 0) return QJsonValue::Null;
    return std::round(1000.0 * tally.pass / tally.cards()) / 10.0;
}

QJsonObject TallyObject(const QString& name, const Tally& tally) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("cards"), tally.cards()},
            {QStringLiteral("pass"), tally.pass},
            {QStringLiteral("failed"), tally.failed},
            {QStringLiteral("yield"), Yield(tally)}};
}

// One row per reader in name order; stations.at() finds every name because Summarize records a
// station for each reader it tallies.
QJsonArray TallyRows(const std::map<QString, Tally>& byReader,
                     const std::map<QString, QString>& stations) {
    QJsonArray rows;
    for (const auto& [name, tally] : byReader) {
        QJsonObject row = TallyObject(name, tally);
        row.insert(QStringLiteral("station"), stations.at(name));
        rows.append(row);
    }
    return rows;
}

// By nearest rank, as the cards' own command times are taken.
qint64 Percentile(std::vector<qint64>& values, double share) {
    // Rank is ceil(share × n), at least 1: for 5 values, share 0.5 gives rank 3, the middle, and
    // 0.95 gives rank 5, the largest. nth_element reorders the vector in place, and the vector
    // must not be empty.
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    const std::size_t at = std::max<std::size_t>(rank, 1) - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

// Rows of [name, count], highest count first; stable_sort keeps equal counts in the map's name
// order.
QJsonArray Ranked(const std::map<QString, int>& counts) {
    std::vector<std::pair<QString, int>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    QJsonArray rows;
    for (const auto& [name, count] : sorted) rows.append(QJsonArray{name, count});
    return rows;
}

constexpr int kSecondsBins = 20;
// 31 days of hours; a longer span lists only the hours that have cards.
constexpr qint64 kMostHoursOnTheAxis = 24 * 31;
constexpr qsizetype kMostProblemsInPage = 300;

// 1, 2 or 5 times a power of ten, at least `rough`: edges that read as numbers.
double NiceWidth(double rough) {
    // Example: rough 0.37 gives power 0.1, so 0.1 and 0.2 fall short and 0.5 is returned; rough 7
    // passes none of 1, 2, 5 and gets 10. The 1e-9 slack lets a rough value that already equals m
    // × power, give or take rounding, keep that width. rough must be positive for log10.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= rough * (1.0 - 1e-9)) return m * power;
    }
    return 10.0 * power;
}

// PASS cards only, as the runner's summary counts them: a failed card's seconds end where
// its test broke off. Cards far above the rest (past the upper quartile by three times the
// spread of the middle half) go to one bin of their own at the end, so that one card left
// in a reader for a minute cannot squeeze the day's cards into a single bin.
QJsonObject SecondsHistogram(const Inputs& inputs, const std::map<QString, Tally>& readers,
                             const std::map<QString, QString>& stations) {
    std::vector<double> values;
    for (const InputCard& c : inputs.cards) {
        if (c.card.verdict == Verdict::Pass && !c.card.secondsText.isEmpty())
            values.push_back(c.card.seconds);
    }
    std::sort(values.begin(), values.end());
    QJsonArray edges;
    QJsonValue over(QJsonValue::Null);
    std::map<QString, std::vector<int>> counts;
    // With no timed PASS cards, edges and readers stay empty and over stays null.
    if (!values.empty()) {
        // The same nearest rank as Percentile, taken on the sorted values.
        const auto rank = [&](double share) {
            const auto at = static_cast<std::size_t>(std::ceil(share * double(values.size())));
            return values[std::max<std::size_t>(at, 1) - 1];
        };
        const double q1 = rank(0.25);
        const double q3 = rank(0.75);
        // The spread counts as at least a tenth of q3, so tightly grouped values do not fence off
        // a card that is only slightly slower: q1 20 and q3 30 give fence 30 + 3 × 10 = 60.
        const double fence = q3 + 3.0 * std::max(q3 - q1, 0.1 * q3);
        const double low = values.front();
        // high is the largest value not past the fence; values.front() is at most q3, so
        // upper_bound never returns begin and prev stays in range.
        const double high = *std::prev(std::upper_bound(values.begin(), values.end(), fence));
        // All alike: bins a tenth of the value wide, not a second.
        const double width = NiceWidth(
            std::max(high > low ? (high - low) / kSecondsBins : std::max(low, 0.001) / 10.0, 1e-6));
        // first is the bin that holds low, counted in widths from zero, and bins reaches high.
        // Example: low 12 and high 52 give width NiceWidth(2) = 2, first 6, bins 21, top 54, and
        // 22 edges from 12 to 54. When all values are 5, width is NiceWidth(0.5) = 0.5 and there
        // is one bin from 5 to 5.5.
        const double first = std::floor(low / width + 1e-9);
        const int bins = static_cast<int>(std::floor((high - first * width) / width + 1e-9)) + 1;
        const double top = (first + bins) * width;
        // Only cards at or past top, all of them beyond the fence, go to the extra bin, and its
        // start goes out as over.
        const bool overflow = values.back() >= top;
        for (int i = 0; i <= bins; ++i) edges.append((first + i) * width);
        if (overflow) over = top;
        // Every tallied reader, even one without PASS cards, gets a zero row of the same length,
        // so all rows match the edges.
        for (const auto& [name, tally] : readers)
            counts[name].assign(static_cast<std::size_t>(bins + (overflow ? 1 : 0)), 0);
        for (const InputCard& c : inputs.cards) {
            if (c.card.verdict != Verdict::Pass || c.card.secondsText.isEmpty()) continue;
            // Same bin arithmetic as the edges: the 1e-9 puts a value sitting on an edge into the
            // bin above despite division rounding, and clamp catches what rounding still pushes
            // outside.
            const int bin = c.card.seconds >= top
                                ? bins
                                : std::clamp(static_cast<int>(std::floor(
                                                 (c.card.seconds - first * width) / width + 1e-9)),
                                             0, bins - 1);
            ++counts[c.card.reader][static_cast<std::size_t>(bin)];
        }
    }
    QJsonArray rows;
    for (const auto& [name, bins] : counts) {
        QJsonArray row;
        for (const int n : bins) row.append(n);
        rows.append(QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("station"), stations.at(name)},
                                {QStringLiteral("counts"), row}});
    }
    return {{QStringLiteral("edges"), edges},
            {QStringLiteral("over"), over},
            {QStringLiteral("cards"), static_cast<int>(values.size())},
            {QStringLiteral("readers"), rows}};
}

}  // namespace

QJsonObject Summarize(const Inputs& inputs) {
    std::map<QString, Tally> readers;
    Tally total;
    // By the Julian day, and the day times 24 plus the hour: dates made text once per label,
    // not once per card.
    std::map<qint64, std::map<QString, Tally>> days;
    std::map<qint64, std::map<QString, Tally>> hours;
    struct Times {
        std::vector<qint64> median, p95, max;
    };
    std::map<QString, Times> times;
    std::map<QString, int> byCheck;
    std::map<QString, int> byCommand;
    std::map<QString, QString> stations;
    std::vector<const InputCard*> failedCards;
    bool allOriginalColumns = true;
    QDateTime first;
    QDateTime last;
    for (const InputCard& c : inputs.cards) {
        const CardOutcome& card = c.card;
        readers[card.reader].add(card);
        // A reader seen at several stations keeps the station of its last card.
        stations[card.reader] = c.station;
        total.add(card);
        // Stays true only while every card so far came from a file not marked timed; with no cards
        // it stays true, though the empty note checks the card count first.
        allOriginalColumns = allOriginalColumns && !inputs.files[std::size_t(c.file)].timed;
        // Each card's day and hour as its own clock read them, offset and all.
        const qint64 day = card.finishedAt.date().toJulianDay();
        days[day][card.reader].add(card);
        // Key day × 24 + hour: Julian day 2461000 at 14:00 gives 59064014, so keys sort by time,
        // and hour / 24 and hour % 24 recover the label.
        hours[day * 24 + card.finishedAt.time().hour()][card.reader].add(card);
        if (!first.isValid() || card.finishedAt < first) first = card.finishedAt;
        if (!last.isValid() || card.finishedAt > last) last = card.finishedAt;
        // Only cards that carry command times enter, so each reader's vectors in times are never
        // empty for Percentile and max_element.
        if (card.commandTimes) {
            Times& t = times[card.reader];
            t.median.push_back(card.commandTimes->medianMicros);
            t.p95.push_back(card.commandTimes->p95Micros);
            t.max.push_back(card.commandTimes->maxMicros);
        }
        // Failure names are counted for Failed verdicts only, and an empty name is grouped as
        // (none named).
        if (card.verdict != Verdict::Failed) continue;
        ++byCheck[card.firstFailure.isEmpty() ? QStringLiteral("(none named)") : card.firstFailure];
        ++byCommand[card.failedCommand.isEmpty() ? QStringLiteral("(none named)")
                                                 : card.failedCommand];
        // Pointers into inputs.cards, valid as long as inputs is.
        failedCards.push_back(&c);
    }

    // In the order they were tested, whichever file each was read from.
    std::stable_sort(failedCards.begin(), failedCards.end(), [](const auto* a, const auto* b) {
        return a->card.finishedAt < b->card.finishedAt;
    });
    QJsonArray failed;
    for (const InputCard* c : failedCards) {
        const CardOutcome& card = c->card;
        failed.append(QJsonObject{{QStringLiteral("time"), IsoDateTime(card.finishedAt)},
                                  {QStringLiteral("reader"), card.reader},
                                  {QStringLiteral("atr"), AtrText(card.atr)},
                                  {QStringLiteral("failure"), card.firstFailure},
                                  {QStringLiteral("command"), card.failedCommand},
                                  {QStringLiteral("note"), card.note},
                                  {QStringLiteral("file"), card.resultFile},
                                  {QStringLiteral("path"), c->resultPath},
                                  {QStringLiteral("link"), c->resultLink}});
    }

    QJsonArray dayRows;
    for (const auto& [day, byReader] : days) {
        Tally all;
        for (const auto& [name, tally] : byReader) {
            all.pass += tally.pass;
            all.failed += tally.failed;
        }
        QJsonObject row = TallyObject(QDate::fromJulianDay(day).toString(Qt::ISODate), all);
        row.insert(QStringLiteral("readers"), TallyRows(byReader, stations));
        dayRows.append(row);
    }

    // Every hour of the span has its place on the axis, with or without cards, so that a
    // night without tests reads as the gap it was; a span of months only the hours tested.
    std::vector<qint64> axis;
    if (!hours.empty()) {
        const qint64 firstHour = hours.begin()->first;
        const qint64 lastHour = hours.rbegin()->first;
        // Example: cards on a first and a third day span under 744 hours, so every hour between
        // them appears, and the empty ones get null yields.
        if (lastHour - firstHour < kMostHoursOnTheAxis) {
            for (qint64 hour = firstHour; hour <= lastHour; ++hour) axis.push_back(hour);
        } else {
            for (const auto& [hour, byReader] : hours) axis.push_back(hour);
        }
    }
    QJsonArray hourLabels;
    QJsonArray hourReaders;
    for (const qint64 hour : axis) {
        hourLabels.append(QStringLiteral("%1 %2:00")
                              .arg(QDate::fromJulianDay(hour / 24).toString(Qt::ISODate))
                              .arg(hour % 24, 2, 10, QLatin1Char('0')));
    }
    for (const auto& [name, tally] : readers) {
        QJsonArray yields;
        for (const qint64 hour : axis) {
            QJsonValue yield(QJsonValue::Null);
            // A reader without cards in an hour, or an hour on the axis without any card, yields
            // null, which the chart draws as a gap.
            if (const auto at = hours.find(hour); at != hours.end()) {
                const auto it = at->second.find(name);
                if (it != at->second.end()) yield = Yield(it->second);
            }
            yields.append(yield);
        }
        hourReaders.append(QJsonObject{{QStringLiteral("name"), name},
                                       {QStringLiteral("station"), stations.at(name)},
                                       {QStringLiteral("yield"), yields}});
    }

    QJsonArray timeRows;
    // Non-const binding, because Percentile reorders each vector in place.
    for (auto& [name, t] : times) {
        timeRows.append(
            QJsonObject{{QStringLiteral("name"), name},
                        {QStringLiteral("cards"), static_cast<int>(t.median.size())},
                        {QStringLiteral("median"), Percentile(t.median, 0.5)},
                        {QStringLiteral("p95"), Percentile(t.p95, 0.95)},
                        {QStringLiteral("max"), *std::max_element(t.max.begin(), t.max.end())}});
    }

    const QJsonObject seconds = SecondsHistogram(inputs, readers, stations);
    QJsonArray files;
    for (const InputFile& file : inputs.files) {
        files.append(QJsonObject{{QStringLiteral("path"), file.path},
                                 {QStringLiteral("kind"), file.kind},
                                 {QStringLiteral("cards"), file.cards},
                                 {QStringLiteral("elsewhere"), file.elsewhere},
                                 {QStringLiteral("skipped"), file.skipped}});
    }
    QJsonArray problems;
    // A file of anything but cards names every line of it: stderr gets them all, the page
    // the first few hundred.
    for (const InputProblem& problem : inputs.problems) {
        // At 300 entries one closing line names the rest and the loop stops: 450 problems give 300
        // lines and "... and 150 more", while exactly 300 give no closing line.
        if (problems.size() == kMostProblemsInPage) {
            problems.append(QStringLiteral("... and %1 more, each on stderr")
                                .arg(inputs.problems.size() - kMostProblemsInPage));
            break;
        }
        problems.append(problem.text());
    }

    // Why a chart has nothing to draw, in its place.
    const QString noCards = QStringLiteral("No cards read.");
    const QString noFailed = total.cards() == 0 ? noCards : QStringLiteral("No card failed.");
    const QJsonValue none(QJsonValue::Null);
    // Each note checks the broadest cause first, so no cards at all wins over any narrower reason;
    // null means the chart has data.
    const QJsonObject empty{
        {QStringLiteral("yield"), total.cards() == 0 ? QJsonValue(noCards) : none},
        {QStringLiteral("seconds"),
         total.cards() == 0 ? QJsonValue(noCards)
         : total.pass == 0  ? QJsonValue(QStringLiteral("No card passed."))
         : seconds.value(QStringLiteral("cards")).toInt() == 0
             ? QJsonValue(QStringLiteral("No PASS card has its test seconds."))
             : none},
        {QStringLiteral("times"),
         total.cards() == 0    ? QJsonValue(noCards)
         : !timeRows.isEmpty() ? none
         : allOriginalColumns
             ? QJsonValue(QStringLiteral("No command times: records of the original ten columns "
                                         "do not hold them."))
             : QJsonValue(QStringLiteral("No card has command times."))},
        {QStringLiteral("failures"), total.failed == 0 ? QJsonValue(noFailed) : none},
    };

    // from and to are empty strings when no card was read.
    return {
        {QStringLiteral("empty"), empty},
        {QStringLiteral("version"), QStringLiteral(QEL_UTILITY_VERSION)},
        {QStringLiteral("from"), first.isValid() ? IsoDateTime(first) : QString()},
        {QStringLiteral("to"), last.isValid() ? IsoDateTime(last) : QString()},
        {QStringLiteral("readers"), TallyRows(readers, stations)},
        {QStringLiteral("total"), TallyObject(QStringLiteral("All readers"), total)},
        {QStringLiteral("days"), dayRows},
        {QStringLiteral("hours"), QJsonObject{{QStringLiteral("labels"), hourLabels},
                                              {QStringLiteral("readers"), hourReaders}}},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("commandTimes"), timeRows},
        {QStringLiteral("failures"), QJsonObject{{QStringLiteral("byCheck"), Ranked(byCheck)},
                                                 {QStringLiteral("byCommand"), Ranked(byCommand)}}},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("files"), files},
        {QStringLiteral("duplicates"), inputs.duplicates},
        {QStringLiteral("problems"), problems},
    };
}

}  // namespace qel::report
