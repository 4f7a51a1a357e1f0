// The log's text area follows the message log in blocks, not line by line: at every
// catch-up it holds exactly the log's lines; after an event routine it holds every line that
// the routine wrote before anything else runs; and a non-stop run, which keeps the event
// loop away, still shows the log as it grows.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <optional>

#include "MessageLogView.h"
#include "QtPrinting.h"
#include "WaitFor.h"
#include "WindowFixture.h"
#include "control/MessageLog.h"
#include "control/TestController.h"

namespace {

const QString kFlush = QStringLiteral("<flush>");
const QString kClear = QStringLiteral("<clear>");

// The text area's content as lines: its blocks, which the operator sees as lines.
QStringList shownLines(const QPlainTextEdit& view) {
    QStringList lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        lines.append(block.text());
    }
    return lines;
}

// The log's lines as the text area must show them; an empty log is one empty block.
QStringList expectedLines(const qel::MessageLog& log) {
    return log.lineCount() == 0 ? QStringList{QString()} : log.lines();
}

class LogViewTest : public ::testing::Test {
  protected:
    // The window over a reader with a card in it; the operator picks the reader and sets a
    // count-down of one second.
    TForm1& startWithCard() {
        window_.emplace([] { fake_pcsc_add_reader("Acme KVR480 00 00", 1); });
        TForm1& form = **window_;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) qWarning("window not exposed");
        form.WaitTimeEdit->selectAll();
        QTest::keyClicks(form.WaitTimeEdit, QStringLiteral("1"));
        form.ReaderComboBox->setFocus();
        QTest::keyClick(form.ReaderComboBox, Qt::Key_Down);
        return form;
    }

    std::optional<WindowUnderTest> window_;
};

TEST_F(LogViewTest, catchUpShowsExactlyTheLog) {
    const QString big(100000, u'A');
    const QString whole(qel::MessageLog::kCapacity, u'B');
    const struct {
        const char* name;
        QStringList steps;
    } rows[] = {
        {"lines and a text with line feeds",
         {"ATR:", "", "XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.\n", kFlush}},
        {"empty first line, more lines later", {"", kFlush, "x", kFlush}},
        {"lines in several catch-ups", {"a", kFlush, "b", "c", kFlush, "d", kFlush}},
        {"capacity drops a shown and an unshown line", {"first", kFlush, big, big, big, kFlush}},
        {"capacity drops shown lines only", {"first", big, kFlush, big, big, kFlush}},
        {"capacity drops every shown line", {"a", "b", kFlush, whole, kFlush}},
        {"cleared after a catch-up, then lines", {"a", "b", kFlush, kClear, "c", kFlush}},
        {"cleared before a catch-up", {"a", kClear, "b", kFlush}},
        {"cleared and nothing after", {"a", kFlush, kClear, kFlush}},
        {"dropped lines then cleared", {"a", kFlush, big, big, big, kClear, "z", kFlush}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qel::MessageLog log;
        QPlainTextEdit view;
        qel::MessageLogView mirror(log, view, nullptr);
        for (qsizetype step = 0; step < row.steps.size(); ++step) {
            const QString& text = row.steps[step];
            if (text == kFlush) {
                mirror.flush();
                EXPECT_EQ(shownLines(view), expectedLines(log)) << "at step " << step;
            } else if (text == kClear) {
                log.clear();
            } else {
                log.appendLine(text);
            }
        }
    }
}

TEST_F(LogViewTest, linesOfATestRunAreShownWhenItsTickReturns) {
    const struct {
        const char* name;
        long transmitResult;
        QString verdict;
        int lines;
        bool timed;
        QColor verdictColor;
    } rows[] = {
        // The ATR, the four opening commands and three passes of write and read, two lines
        // each.
        {"passing card", long{SCARD_S_SUCCESS}, "PASS", 2 + 2 * (4 + 2 * 3), true,
         QColor(255, 0, 0)},
        // The ATR, the first command, its failure as a line with a line feed, and the name.
        {"failing exchange", long{SCARD_E_NOT_TRANSACTED}, "FAILED", 2 + 1 + 2 + 1, false,
         QColor(0, 0, 128)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TForm1& form = startWithCard();
        fake_pcsc_set_result(FAKE_TRANSMIT, static_cast<LONG>(row.transmitResult));
        const qel::MessageLog& log = form.controller()->messageLog();

        // Connected after the window's own handler, so this runs right after the tick that ran
        // the test and before any further turn of the event loop.
        std::optional<QStringList> shownAfterRun;
        bool scrolledToEnd = false;
        QString timeAfterRun;
        QObject probe;
        QObject::connect(form.WaitTimeTimer, &QTimer::timeout, &probe, [&] {
            if (!form.WaitTimeTimer->isActive() && !shownAfterRun) {
                shownAfterRun = shownLines(*form.MsgRichEdit);
                const QScrollBar* bar = form.MsgRichEdit->verticalScrollBar();
                scrolledToEnd = bar->value() == bar->maximum();
                timeAfterRun = form.PerformanceEdit->text();
            }
        });

        ASSERT_TRUE(qel::test::waitFor(
            "the tick that ran the test", [&] { return shownAfterRun.has_value(); }, 10000));
        EXPECT_EQ(form.TestResultEdit->text(), row.verdict);
        EXPECT_EQ(form.TestResultEdit->palette().color(QPalette::Text), row.verdictColor);
        EXPECT_EQ(log.lineCount(), row.lines);
        EXPECT_EQ(*shownAfterRun, log.lines());
        EXPECT_TRUE(scrolledToEnd);
        // The seconds of the last repetition are shown by then as well.
        EXPECT_EQ(timeAfterRun.toDouble() > 0, row.timed);
    }
}

TEST_F(LogViewTest, nonStopRunShowsTheGrowingLog) {
    TForm1& form = startWithCard();
    QTest::mouseClick(form.TestLoopCheckBox, Qt::LeftButton);
    ASSERT_TRUE(form.TestLoopCheckBox->isChecked());
    const qel::MessageLog& log = form.controller()->messageLog();

    // Every paint of the text area while the run goes on: did it show the log as it stood?
    // After a few of them, and in any case after a great many lines, the card fails.
    struct PaintProbe : QObject {
        const qel::MessageLog* log = nullptr;
        const QPlainTextEdit* view = nullptr;
        int paints = 0;
        int showingTheLog = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && !log->lines().isEmpty()) {
                ++paints;
                if (shownLines(*view) == log->lines()) ++showingTheLog;
                if (paints == 5) fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_E_NOT_TRANSACTED);
            }
            return QObject::eventFilter(watched, event);
        }
    } probe;
    probe.log = &log;
    probe.view = form.MsgRichEdit;
    int linesWritten = 0;
    QObject::connect(&log, &qel::MessageLog::lineAppended, &probe, [&] {
        if (++linesWritten == 2'000'000) {
            fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_E_NOT_TRANSACTED);
        }
    });
    bool runEnded = false;
    // The rounds after the first run one per turn of the event loop, on a timer of the
    // engine's own.
    QTimer* rounds = form.controller()->findChild<QTimer*>(QStringLiteral("NonStopRoundTimer"));
    ASSERT_NE(rounds, nullptr);
    QObject::connect(rounds, &QTimer::timeout, &probe, [&] {
        if (rounds->isActive() || runEnded) return;
        runEnded = true;
        form.MsgRichEdit->viewport()->removeEventFilter(&probe);
    });
    form.MsgRichEdit->viewport()->installEventFilter(&probe);

    ASSERT_TRUE(qel::test::waitFor(
        "the end of the run", [&] { return runEnded; }, 60000));
    ASSERT_EQ(form.TestResultEdit->text(), QStringLiteral("FAILED"));
    ASSERT_EQ(probe.paints, 5);
    ASSERT_EQ(probe.showingTheLog, probe.paints);
    ASSERT_EQ(shownLines(*form.MsgRichEdit), log.lines());
}

}  // namespace
