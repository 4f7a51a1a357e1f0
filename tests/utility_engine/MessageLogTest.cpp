/*
 * Tests the log model behind the text area: how appended text splits into lines and signals each
 * one, how clearing is signalled to the mirror, and how the capacity drops the oldest lines.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "QtPrinting.h"
#include "control/MessageLog.h"

namespace {

using qel::MessageLog;

// Characters as the text area counts them: the lines and one break between each two.
qsizetype Characters(const MessageLog& log) {
    // Joining puts n-1 breaks between n lines, so two lines of 3 characters count 7.
    return log.lines().join(u'\n').size();
}

// Each line feed ends one line and starts another, so a trailing feed adds an empty line. One
// lineAppended signal is emitted per resulting line.
TEST(MessageLog, HoldsEachLineFeedAsALineBreakAsTheTextAreaShowsIt) {
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"ATR:", {"ATR:"}},
        {"", {""}},
        {"XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.\n",
         {"XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.", ""}},
        {"Receive Data: 01 \n02 ", {"Receive Data: 01 ", "02 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MessageLog log;
        QSignalSpy appended(&log, &MessageLog::lineAppended);
        log.appendLine(c.text);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(log.lineCount(), c.lines.size());
        EXPECT_EQ(appended.count(), c.lines.size());
    }
}

TEST(MessageLog, ClearEmptiesAndTellsTheMirror) {
    MessageLog log;
    log.appendLine("one");
    log.appendLine("two");
    QSignalSpy cleared(&log, &MessageLog::cleared);
    log.clear();
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_EQ(Characters(log), 0);
    EXPECT_EQ(cleared.count(), 1);
}

// Each 1023-character line costs 1024 with its break, but the last line has none, so
// kCapacity/1024 lines leave exactly one character spare. One more line then drops exactly one
// leading line, and the count stays the same.
TEST(MessageLog, AtItsCapacityDropsTheOldestLinesAndKeepsTheLatest) {
    MessageLog log;
    QSignalSpy dropped(&log, &MessageLog::leadingLinesDropped);
    const QString line(1023, u'x');  // with its break, 1024 characters
    const int fitting = static_cast<int>(MessageLog::kCapacity / 1024);
    for (int i = 0; i < fitting; ++i) log.appendLine(line);
    EXPECT_EQ(Characters(log), MessageLog::kCapacity - 1);
    EXPECT_EQ(dropped.count(), 0);

    log.appendLine(QStringLiteral("latest"));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toInt(), 1);
    EXPECT_EQ(log.lineCount(), fitting);
    EXPECT_EQ(log.lines().last(), QStringLiteral("latest"));
    EXPECT_LE(Characters(log), MessageLog::kCapacity);

    // A line as long as the whole capacity replaces everything and is cut to fit.
    log.appendLine(QString(MessageLog::kCapacity + 10, u'y'));
    // The oversized line is cut to exactly kCapacity characters, and no earlier line survives.
    EXPECT_EQ(log.lineCount(), 1);
    EXPECT_EQ(Characters(log), MessageLog::kCapacity);
}

}  // namespace
