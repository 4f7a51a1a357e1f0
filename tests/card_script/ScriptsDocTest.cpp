// docs/scripts.md held to the reader: its example reads, and its tables of refusals and of
// judged answers say what the reader and the check say.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "ScriptText.h"

namespace qel::script::test {
namespace {

// When the file does not open, the expectation fails and the page comes back empty, so the tests
// below find no heading or no rows instead of reading stale text.
QString Page() {
    QFile file(QStringLiteral(QEL_SCRIPTS_DOC));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << QEL_SCRIPTS_DOC;
    return QString::fromUtf8(file.readAll());
}

// The rows of the page's tables whose every cell is one code span, as their spans' text.
QList<QStringList> CodeRows(const QString& page, qsizetype cells) {
    // A cell matches only when it is one backtick span with nothing but whitespace around it; a
    // cell with words outside the span, or with two spans, does not match.
    static const QRegularExpression cell(QStringLiteral("^\\s*`([^`]*)`\\s*$"));
    QList<QStringList> rows;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('|'))) continue;
        QStringList parts = line.split(QLatin1Char('|'));
        // Splitting "| a | b |" on '|' gives "", " a ", " b ", ""; dropping the first and last
        // pieces leaves the two cells.
        parts = parts.mid(1, parts.size() - 2);
        if (parts.size() != cells) continue;
        QStringList spans;
        for (const QString& part : parts) {
            const auto match = cell.match(part);
            if (match.hasMatch()) spans << match.captured(1);
        }
        // A separator row such as "|---|---|" has the right number of cells but no spans, so this
        // check drops it along with any row that has a plain-text cell.
        if (spans.size() == cells) rows << spans;
    }
    return rows;
}

TEST(ScriptsPage, ExampleReads) {
    const QString page = Page();
    const qsizetype start = page.indexOf(QStringLiteral("## An example\n\n```\n"));
    ASSERT_GE(start, 0);
    // The 4 skips the opening fence "```\n"; the example runs up to the next fence.
    const qsizetype from = page.indexOf(QStringLiteral("```\n"), start) + 4;
    const QByteArray example =
        page.mid(from, page.indexOf(QStringLiteral("```"), from) - from).toUtf8();
    const auto parsed = ParseCardScript(example);
    ASSERT_TRUE(std::holds_alternative<CardScript>(parsed)) << ReadBack(example);
    const CardScript& script = std::get<CardScript>(parsed);
    // The page's example has to hold three items run once and one item in the body.
    EXPECT_EQ(script.once.size(), 3u);
    EXPECT_EQ(script.body.size(), 1u);
}

TEST(ScriptsPage, RefusalsAreTheReaders) {
    // A refusal row is a two-column row whose second cell begins with the "LINE:COLUMN: " that
    // ReadBack gives for a script that does not read; other two-column rows are skipped.
    static const QRegularExpression place(QStringLiteral("^\\d+:\\d+: "));
    int rows = 0;
    for (const QStringList& row : CodeRows(Page(), 2)) {
        if (!place.match(row[1]).hasMatch()) continue;
        EXPECT_EQ(ReadBack(row[0].toUtf8()), row[1].toStdString()) << row[0].toStdString();
        ++rows;
    }
    // The lower bound keeps the test from passing when the table has gone or no longer matches
    // CodeRows, which would leave the loop with nothing to check.
    EXPECT_GE(rows, 8);
}

TEST(ScriptsPage, JudgedAnswersAreTheChecks) {
    int rows = 0;
    for (const QStringList& row : CodeRows(Page(), 3)) {
        // The first cell is the rest of an item after the command bytes 00 A4 04 00, the second is
        // the response in hex, and the third is the check's text, which is empty when the response
        // passes.
        const ScriptItem item = OnlyItem("00 A4 04 00 " + row[0].toUtf8());
        EXPECT_EQ(Mismatch(item, row[1].toUtf8()), row[2].toStdString());
        ++rows;
    }
    EXPECT_GE(rows, 6);
}

}  // namespace
}  // namespace qel::script::test
