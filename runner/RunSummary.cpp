/*
 * Counts passed and failed cards and keeps the PASS cards' times and commands, derives yield, time
 * spread and command rate from them, and prints them as aligned text tables or compact JSON lines.
 * Each printer first turns a RunSummary into its figures, FiguresOf for text and FiguresObject for
 * JSON. The combined forms add one row per reader and a total built by merging every reader's
 * summary, so the total's median and percentile come from all times, not from the readers'
 * figures.
 */
#include "RunSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <numeric>

namespace qel {

// A PASS from a PSE loop raises the count and so the yield, but leaves the times and the command
// rate to the other passes.
void RunSummary::add(const CardOutcome& card) {
    if (card.verdict != Verdict::Pass) {
        ++failed_;
        return;
    }
    ++passed_;
    // A PSE loop has no time of its own to add.
    if (card.pseLoop) return;
    passSeconds_.push_back(card.seconds);
    totalSeconds_ += card.seconds;
    passCommands_ += card.commandsSent;
}

void RunSummary::merge(const RunSummary& other) {
    passed_ += other.passed_;
    failed_ += other.failed_;
    passSeconds_.insert(passSeconds_.end(), other.passSeconds_.begin(), other.passSeconds_.end());
    totalSeconds_ += other.totalSeconds_;
    passCommands_ += other.passCommands_;
}

std::optional<double> RunSummary::yieldPercent() const {
    if (cards() == 0) return std::nullopt;
    // 3 passed of 4 cards gives 75.0; 100.0 comes first so the int counts divide in floating
    // point.
    return 100.0 * passed_ / cards();
}

std::optional<RunSummary::Seconds> RunSummary::seconds() const {
    if (passSeconds_.empty()) return std::nullopt;
    // Sorts a copy, leaving passSeconds_ in card order for later adds and merges.
    std::vector<double> sorted = passSeconds_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // For 1, 2, 4, 9 the median is (2 + 4) / 2 = 3; for 1, 2, 9 it is 2.
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    // ceil(0.95 n) in whole numbers, clear of the rounding of 0.95 * n.
    const std::size_t rank = (95 * n + 99) / 100;
    // With n at least 1 the rank runs from 1 to n: n = 1 gives 1, n = 5 gives (475 + 99) / 100 =
    // 5, n = 20 gives 19, the 19th smallest.
    return Seconds{sorted.front(), median, sorted[rank - 1], sorted.back()};
}

std::optional<double> RunSummary::commandsPerSecond() const {
    // totalSeconds_ counts non-PSE passes only, so a run whose passes were all PSE loops has no
    // rate.
    if (totalSeconds_ <= 0.0) return std::nullopt;
    return static_cast<double>(passCommands_) / totalSeconds_;
}

namespace {

struct Figures {
    QString cards, passed, failed, yield, min, median, p95, max, rate;
};

Figures FiguresOf(const RunSummary& summary, QLocale locale) {
    // The locale is a copy, so dropping the group separator leaves the caller's locale alone;
    // 1234.5 prints without a thousands mark.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const QString none = QStringLiteral("-");
    const auto fixed = [&](std::optional<double> value, int decimals) {
        return value ? locale.toString(*value, 'f', decimals) : none;
    };
    const auto seconds = summary.seconds();
    // Picks one field of Seconds by member pointer, so the four times share one formatter and one
    // "-" for a run without a PASS.
    const auto part = [&](double RunSummary::Seconds::*field) {
        return seconds ? locale.toString((*seconds).*field, 'f', 4) : none;
    };
    // The counts use QString::number, not the locale.
    return {QString::number(summary.cards()),     QString::number(summary.passed()),
            QString::number(summary.failed()),    fixed(summary.yieldPercent(), 1),
            part(&RunSummary::Seconds::min),      part(&RunSummary::Seconds::median),
            part(&RunSummary::Seconds::p95),      part(&RunSummary::Seconds::max),
            fixed(summary.commandsPerSecond(), 1)};
}

// Rows of cells as lines: the first column on the left, the others on the right, two
// spaces between.
QString Table(const std::vector<QStringList>& rows) {
    // Widths grow to the longest row, so rows of different lengths share columns; each column is
    // as wide as its widest cell, header included.
    std::vector<qsizetype> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), static_cast<std::size_t>(row.size())));
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[static_cast<std::size_t>(i)] =
                std::max(widths[static_cast<std::size_t>(i)], row[i].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const auto width = static_cast<int>(widths[static_cast<std::size_t>(i)]);
            cells << (i == 0 ? row[i].leftJustified(width) : row[i].rightJustified(width));
        }
        // trimmed drops the padding a left-justified cell leaves when it is the row's last.
        text += cells.join(QStringLiteral("  ")).trimmed() + u'\n';
    }
    return text;
}

}  // namespace

QString SummaryText(const RunSummary& summary, const QLocale& locale) {
    const Figures f = FiguresOf(summary, locale);
    return Table({{QStringLiteral("cards"), f.cards},
                  {QStringLiteral("PASS"), f.passed},
                  {QStringLiteral("FAILED"), f.failed},
                  {QStringLiteral("yield %"), f.yield},
                  {QStringLiteral("seconds min"), f.min},
                  {QStringLiteral("seconds median"), f.median},
                  {QStringLiteral("seconds 95th percentile"), f.p95},
                  {QStringLiteral("seconds max"), f.max},
                  {QStringLiteral("commands per second"), f.rate}});
}

QString CombinedSummaryText(const std::vector<std::pair<QString, RunSummary>>& readers,
                            const QLocale& locale) {
    // The header is a row like the others, so it sets the columns' least widths too.
    std::vector<QStringList> rows{{QStringLiteral("reader"), QStringLiteral("cards"),
                                   QStringLiteral("PASS"), QStringLiteral("FAILED"),
                                   QStringLiteral("yield %"), QStringLiteral("min s"),
                                   QStringLiteral("median s"), QStringLiteral("p95 s"),
                                   QStringLiteral("max s"), QStringLiteral("commands/s")}};
    RunSummary total;
    const auto row = [&](const QString& name, const RunSummary& summary) {
        const Figures f = FiguresOf(summary, locale);
        rows.push_back(
            {name, f.cards, f.passed, f.failed, f.yield, f.min, f.median, f.p95, f.max, f.rate});
    };
    for (const auto& [name, summary] : readers) {
        row(name, summary);
        total.merge(summary);
    }
    // The total comes last, after every reader has been merged into it.
    row(QStringLiteral("total"), total);
    return Table(rows);
}

}  // namespace qel

namespace qel {

namespace {

QJsonObject FiguresObject(const RunSummary& summary) {
    const auto number = [](std::optional<double> value) {
        // Figures without a value become JSON null rather than a missing key, so every object has
        // the same keys.
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    const auto seconds = summary.seconds();
    return {{QStringLiteral("cards"), summary.cards()},
            {QStringLiteral("passed"), summary.passed()},
            {QStringLiteral("failed"), summary.failed()},
            {QStringLiteral("yieldPercent"), number(summary.yieldPercent())},
            {QStringLiteral("seconds"),
             seconds ? QJsonValue(QJsonObject{{QStringLiteral("min"), seconds->min},
                                              {QStringLiteral("median"), seconds->median},
                                              {QStringLiteral("p95"), seconds->p95},
                                              {QStringLiteral("max"), seconds->max}})
                     : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("commandsPerSecond"), number(summary.commandsPerSecond())}};
}

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

QByteArray SummaryJsonLine(const RunSummary& summary) {
    QJsonObject object = FiguresObject(summary);
    object.insert(QStringLiteral("kind"), QStringLiteral("summary"));
    return Line(object);
}

QByteArray CombinedSummaryJsonLine(const std::vector<std::pair<QString, RunSummary>>& readers) {
    RunSummary total;
    QJsonArray rows;
    // Each reader's row carries its name but no kind; only the outer object is the summary.
    for (const auto& [name, summary] : readers) {
        QJsonObject row = FiguresObject(summary);
        row.insert(QStringLiteral("reader"), name);
        rows.append(row);
        total.merge(summary);
    }
    QJsonObject object = FiguresObject(total);
    object.insert(QStringLiteral("kind"), QStringLiteral("summary"));
    object.insert(QStringLiteral("readers"), rows);
    return Line(object);
}

bool IsSummaryJsonLine(const QByteArray& line) {
    // Text that does not parse as a JSON object gives false.
    const QJsonDocument document = QJsonDocument::fromJson(line);
    return document.isObject() &&
           document.object().value(QStringLiteral("kind")) == QStringLiteral("summary");
}

}  // namespace qel
