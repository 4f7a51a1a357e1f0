// The log's text area follows the message log in blocks, not line by line: at every
// catch-up it holds exactly the log's lines; after an event routine it holds every line that
// the routine wrote before anything else runs; and a non-stop run, which keeps the event
// loop away, still shows the log as it grows.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "MessageLogView.h"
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

}  // namespace

class LogViewTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { window_.reset(); }

    void catchUpShowsExactlyTheLog_data();
    void catchUpShowsExactlyTheLog();
    void linesOfATestRunAreShownWhenItsTickReturns_data();
    void linesOfATestRunAreShownWhenItsTickReturns();
    void nonStopRunShowsTheGrowingLog();

  private:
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

void LogViewTest::catchUpShowsExactlyTheLog_data() {
    QTest::addColumn<QStringList>("steps");
    const QString big(100000, u'A');
    const QString whole(qel::MessageLog::kCapacity, u'B');
    QTest::newRow("lines and a text with line feeds")
        << QStringList{"ATR:", "", "XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.\n", kFlush};
    QTest::newRow("empty first line, more lines later") << QStringList{"", kFlush, "x", kFlush};
    QTest::newRow("lines in several catch-ups")
        << QStringList{"a", kFlush, "b", "c", kFlush, "d", kFlush};
    QTest::newRow("capacity drops a shown and an unshown line")
        << QStringList{"first", kFlush, big, big, big, kFlush};
    QTest::newRow("capacity drops shown lines only")
        << QStringList{"first", big, kFlush, big, big, kFlush};
    QTest::newRow("capacity drops every shown line")
        << QStringList{"a", "b", kFlush, whole, kFlush};
    QTest::newRow("cleared after a catch-up, then lines")
        << QStringList{"a", "b", kFlush, kClear, "c", kFlush};
    QTest::newRow("cleared before a catch-up") << QStringList{"a", kClear, "b", kFlush};
    QTest::newRow("cleared and nothing after") << QStringList{"a", kFlush, kClear, kFlush};
    QTest::newRow("dropped lines then cleared")
        << QStringList{"a", kFlush, big, big, big, kClear, "z", kFlush};
}

void LogViewTest::catchUpShowsExactlyTheLog() {
    QFETCH(QStringList, steps);
    qel::MessageLog log;
    QPlainTextEdit view;
    qel::MessageLogView mirror(log, view, nullptr);
    for (const QString& step : steps) {
        if (step == kFlush) {
            mirror.flush();
            QCOMPARE(shownLines(view), expectedLines(log));
        } else if (step == kClear) {
            log.clear();
        } else {
            log.appendLine(step);
        }
    }
}

void LogViewTest::linesOfATestRunAreShownWhenItsTickReturns_data() {
    QTest::addColumn<long>("transmitResult");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<QColor>("verdictColor");
    // The ATR, the four opening commands and three passes of write and read, two lines each.
    QTest::newRow("passing card") << long{SCARD_S_SUCCESS} << "PASS" << 2 + 2 * (4 + 2 * 3) << true
                                  << QColor(255, 0, 0);
    // The ATR, the first command, its failure as a line with a line feed, and the name.
    QTest::newRow("failing exchange")
        << long{SCARD_E_NOT_TRANSACTED} << "FAILED" << 2 + 1 + 2 + 1 << false << QColor(0, 0, 128);
}

void LogViewTest::linesOfATestRunAreShownWhenItsTickReturns() {
    QFETCH(long, transmitResult);
    QFETCH(QString, verdict);
    QFETCH(int, lines);
    QFETCH(bool, timed);
    QFETCH(QColor, verdictColor);
    TForm1& form = startWithCard();
    fake_pcsc_set_result(FAKE_TRANSMIT, static_cast<LONG>(transmitResult));
    const qel::MessageLog& log = form.controller()->messageLog();

    // Connected after the window's own handler, so this runs right after the tick that ran
    // the test and before any further turn of the event loop.
    std::optional<QStringList> shownAfterRun;
    bool scrolledToEnd = false;
    QString timeAfterRun;
    QObject probe;
    connect(form.WaitTimeTimer, &QTimer::timeout, &probe, [&] {
        if (!form.WaitTimeTimer->isActive() && !shownAfterRun) {
            shownAfterRun = shownLines(*form.MsgRichEdit);
            const QScrollBar* bar = form.MsgRichEdit->verticalScrollBar();
            scrolledToEnd = bar->value() == bar->maximum();
            timeAfterRun = form.PerformanceEdit->text();
        }
    });

    QTRY_VERIFY_WITH_TIMEOUT(shownAfterRun.has_value(), 10000);
    QCOMPARE(form.TestResultEdit->text(), verdict);
    QCOMPARE(form.TestResultEdit->palette().color(QPalette::Text), verdictColor);
    QCOMPARE(log.lineCount(), lines);
    QCOMPARE(*shownAfterRun, log.lines());
    QVERIFY(scrolledToEnd);
    // The seconds of the last repetition are shown by then as well.
    QCOMPARE(timeAfterRun.toDouble() > 0, timed);
}

void LogViewTest::nonStopRunShowsTheGrowingLog() {
    TForm1& form = startWithCard();
    QTest::mouseClick(form.TestLoopCheckBox, Qt::LeftButton);
    QVERIFY(form.TestLoopCheckBox->isChecked());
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
    connect(&log, &qel::MessageLog::lineAppended, &probe, [&] {
        if (++linesWritten == 2'000'000) {
            fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_E_NOT_TRANSACTED);
        }
    });
    bool runEnded = false;
    // The rounds after the first run one per turn of the event loop, on a timer of the
    // engine's own.
    QTimer* rounds = form.controller()->findChild<QTimer*>(QStringLiteral("NonStopRoundTimer"));
    QVERIFY(rounds != nullptr);
    connect(rounds, &QTimer::timeout, &probe, [&] {
        if (rounds->isActive() || runEnded) return;
        runEnded = true;
        form.MsgRichEdit->viewport()->removeEventFilter(&probe);
    });
    form.MsgRichEdit->viewport()->installEventFilter(&probe);

    QTRY_VERIFY_WITH_TIMEOUT(runEnded, 60000);
    QCOMPARE(form.TestResultEdit->text(), QStringLiteral("FAILED"));
    QCOMPARE(probe.paints, 5);
    QCOMPARE(probe.showingTheLog, probe.paints);
    QCOMPARE(shownLines(*form.MsgRichEdit), log.lines());
}

QTEST_MAIN(LogViewTest)
#include "LogViewTest.moc"
