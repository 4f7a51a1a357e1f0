// The window's events reach the test logic, and what the logic shows reaches the window:
// the reader choice, reload, the settings' handlers, the message log, the save dialog, the
// error report and the close.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>

#include "QtPrinting.h"
#include "WaitFor.h"
#include "WindowFixture.h"
#include "control/MessageLog.h"
#include "control/TestController.h"

namespace {

// Status shown after a supported reader is picked and no card is in it; choosingAReader pairs it
// with the card-detect timer running, and pairs kNotSupported with the timer stopped.
const QString kSupported = QStringLiteral("Card is not exist. Insert card please !!!");
const QString kNotSupported =
    QStringLiteral("The Reader is not support, select another please !!!");

// What a message box showed before it was answered with its only button.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;
};

// Builds an answer for ModalAnswerer that stores what a message box showed and presses its Ok. The
// lambda holds `seen` by reference, so `seen` must outlive the answerer that uses it.
std::function<void(QWidget*)> recordBox(std::optional<SeenBox>& seen) {
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            // Dialogs that are not message boxes are dismissed without being recorded, so the call
            // that blocks in them still returns.
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        seen = SeenBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                       box->parentWidget()};
        box->button(QMessageBox::Ok)->click();
    };
}

// An unreadable file yields "<missing>" rather than empty bytes, so a missing log never matches
// expected content and shows up plainly in the failure message.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class WiringTest : public ::testing::Test {
  protected:
    // Each call replaces the window: emplace first destroys the previous WindowUnderTest, which
    // restores the working folder, then builds a fresh one on a reset service. A null reader
    // leaves the service with no reader at all.
    TForm1& start(const char* reader = "Acme KVR480 00 00") {
        window_.emplace([reader] {
            if (reader != nullptr) fake_pcsc_add_reader(reader, 0);
        });
        (*window_)->show();
        // Typed keys reach only the focused widget of an active window; a failed wait is logged
        // here, so a test that then fails shows why.
        if (!QTest::qWaitForWindowActive(&**window_)) qWarning("window not active");
        return **window_;
    }
    // The operator picks the first entry with the keyboard.
    static void pickFirstReader(TForm1& form) {
        // With no entry selected yet, one Down key selects index 0, as choosingAReader and
        // typingInTheReaderListSelectsNoEntry both assert.
        form.ReaderComboBox->setFocus();
        QTest::keyClick(form.ReaderComboBox, Qt::Key_Down);
    }

    // Optional, so the window is built only by start or a test's own emplace, after that test's
    // service setup.
    std::optional<WindowUnderTest> window_;
};

TEST_F(WiringTest, choosingAReader) {
    const struct {
        const char* name;
        const char* reader;
        QString status;
        bool detecting;
    } rows[] = {
        {"supported", "Acme KVR480 00 00", kSupported, true},
        {"not supported", "Acme ZR990 00 00", kNotSupported, false},
    };
    // Every row builds its own window through start, so no reader, timer or status carries over
    // from the row before.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TForm1& form = start(row.reader);

        pickFirstReader(form);

        EXPECT_EQ(form.ReaderComboBox->currentIndex(), 0);
        EXPECT_EQ(form.CurrentStateEdit->text(), row.status);
        EXPECT_EQ(form.CardDetectTimer->isActive(), row.detecting);
    }
}

TEST_F(WiringTest, typingInTheReaderListSelectsNoEntry) {
    TForm1& form = start();
    pickFirstReader(form);
    ASSERT_EQ(form.ReaderComboBox->currentIndex(), 0);

    // The X is appended to the entry's shown text "KVR480 00 ", giving "KVR480 00 X". That text
    // matches no entry, so the index drops to -1, and nothing is added to the list.
    QTest::keyClicks(form.ReaderComboBox->lineEdit(), QStringLiteral("X"));

    ASSERT_EQ(form.ReaderComboBox->currentIndex(), -1);
    ASSERT_EQ(form.ReaderComboBox->currentText(), QStringLiteral("KVR480 00 X"));
    ASSERT_EQ(form.ReaderComboBox->count(), 1);
    // The check found no entry selected and changed nothing.
    ASSERT_EQ(form.CurrentStateEdit->text(), kSupported);
}

TEST_F(WiringTest, startWithoutReader) {
    TForm1& form = start(nullptr);
    // Without a reader, both the status line and the log show the error, and the list keeps its
    // placeholder text.
    ASSERT_EQ(form.CurrentStateEdit->text(), QStringLiteral("Can not Found Smartcard Reader."));
    ASSERT_EQ(form.MsgRichEdit->toPlainText(), QStringLiteral("XBR_PCSC_NO_READER_FOUND_ERR"));
    ASSERT_EQ(form.ReaderComboBox->count(), 0);
    ASSERT_EQ(form.ReaderComboBox->currentText(), QStringLiteral("Reader Select"));
    ASSERT_FALSE(form.CardDetectTimer->isActive());
}

TEST_F(WiringTest, reloadSelectsTheAcceptedReaderAgain) {
    TForm1& form = start();
    pickFirstReader(form);
    form.WaitTimeEdit->setText(QStringLiteral("5"));
    form.AutoSaveCheckBox->setChecked(true);
    // A verdict and a log line are set first, so that clearing them on reload can be seen.
    form.setVerdict(qel::Verdict::Pass);
    form.controller()->messageLog().appendLine("a line of the last card");

    QTest::mouseClick(form.ReloadBitBtn, Qt::LeftButton);

    // One release and a second establish: the first context comes from the window's creation, the
    // second from the reload.
    ASSERT_EQ(fake_pcsc_record(FAKE_RELEASE_CONTEXT)->count, 1UL);
    ASSERT_EQ(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count, 2UL);
    ASSERT_EQ(form.ReaderComboBox->count(), 1);
    ASSERT_EQ(form.ReaderComboBox->currentIndex(), 0);
    ASSERT_EQ(form.ReaderComboBox->currentText(), QStringLiteral("KVR480 00 "));
    ASSERT_EQ(form.CurrentStateEdit->text(), kSupported);
    ASSERT_TRUE(form.CardDetectTimer->isActive());
    ASSERT_TRUE(form.TestResultEdit->text().isEmpty());
    ASSERT_TRUE(form.MsgRichEdit->toPlainText().isEmpty());
    // The operator's settings stay.
    ASSERT_EQ(form.WaitTimeEdit->text(), QStringLiteral("5"));
    ASSERT_TRUE(form.AutoSaveCheckBox->isChecked());
}

TEST_F(WiringTest, loopCountCorrectionRunsThroughTheTextChange) {
    TForm1& form = start();
    form.TestLoopEdit->setFocus();
    form.TestLoopEdit->selectAll();
    // Typing "0" ends as "3" both in the edit and in the controller, so the correction runs inside
    // the text-change handling and not after it.
    QTest::keyClicks(form.TestLoopEdit, QStringLiteral("0"));
    ASSERT_EQ(form.TestLoopEdit->text(), QStringLiteral("3"));
    ASSERT_EQ(form.controller()->state().LoopCount, 3);

    // A change from code is a change as well.
    form.TestLoopEdit->setText(QStringLiteral("42"));
    // setText also drives the controller; a handler bound only to the operator's edits would leave
    // LoopCount at 3.
    ASSERT_EQ(form.controller()->state().LoopCount, 42);
}

TEST_F(WiringTest, autoReloadTickShowsTheCountdownRow) {
    TForm1& form = start();
    // A real click ticks the box and shows the countdown row; the next lines check the same
    // through setChecked.
    QTest::mouseClick(form.AutoConnectCheckBox, Qt::LeftButton);
    ASSERT_TRUE(form.AutoConnectCheckBox->isChecked());
    ASSERT_TRUE(form.Panel4->isVisible());
    // A change of the ticked state from code counts as well.
    form.AutoConnectCheckBox->setChecked(false);
    ASSERT_TRUE(form.Panel4->isHidden());
    // The result row keeps its place below the gap.
    ASSERT_EQ(form.Panel2->geometry(), QRect(8, 172, 513, 33));
}

// Typing into "Loop Count" is free: no box while the text is no number, and every key
// typed stays. The card that needs the number reports it, in the default error report.
TEST_F(WiringTest, aLoopCountThatIsNoNumberIsReportedByTheCardThatNeedsIt) {
    // Built without start, so that the active-window wait is an assertion, since the test depends
    // on typing into the edits.
    window_.emplace([] { fake_pcsc_add_reader("Acme KVR480 00 00", 1); });
    TForm1& form = **window_;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    std::optional<SeenBox> seen;
    // Created before any typing, so that any box raised while typing is recorded and closed
    // instead of blocking the test.
    const ModalAnswerer answerer(recordBox(seen));
    for (QLineEdit* edit : {form.WaitTimeEdit, form.TestLoopEdit}) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit,
                         edit == form.WaitTimeEdit ? QStringLiteral("0") : QStringLiteral("ab"));
    }
    // gtest evaluates the streamed text only on failure, and that is exactly when `seen` holds a
    // value.
    EXPECT_FALSE(seen.has_value()) << "a box while typing: " << seen->text.toStdString();
    EXPECT_EQ(form.TestLoopEdit->text(), QStringLiteral("ab"));

    // Picking the reader lets the card run, and only then is the loop count read. The box it
    // raises is the only one answered, and the result shows FAILED.
    pickFirstReader(form);
    ASSERT_TRUE(qel::test::waitFor("the card's error report", [&] { return seen.has_value(); }));
    EXPECT_EQ(seen->title, QCoreApplication::applicationName());
    EXPECT_EQ(seen->text, QStringLiteral("Loop Count: 'ab' is not a valid integer value"));
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    EXPECT_EQ(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The card's error box is owned by the form, whereas the box for a failed release at close has
    // no owner.
    EXPECT_EQ(seen->owner, &form);
    EXPECT_EQ(form.TestLoopEdit->text(), QStringLiteral("ab"));
    EXPECT_EQ(form.TestResultEdit->text(), QStringLiteral("FAILED"));
    EXPECT_EQ(answerer.answered(), 1);
}

TEST_F(WiringTest, logMirrorsTheMessageLog) {
    TForm1& form = start();
    qel::MessageLog& log = form.controller()->messageLog();
    auto shown = [&form] { return form.MsgRichEdit->toPlainText(); };
    // Changes made outside any event routine reach the text area at the next turn of the
    // event loop.

    log.appendLine("ATR:");
    // The trailing newline of the next text adds one more empty line, so three appends give four
    // lines: "ATR:", "", the error line and "".
    log.appendLine("");
    log.appendLine("XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.\n");
    ASSERT_EQ(log.lineCount(), 4);
    // Waits rather than reads at once, because the text area follows the log only at the next turn
    // of the event loop.
    ASSERT_TRUE(
        qel::test::waitForEqual("the log in the text area", shown, log.lines().join(u'\n')));

    log.clear();
    ASSERT_TRUE(qel::test::waitFor("the text area emptied", [&] { return shown().isEmpty(); }));

    // At its capacity the log drops its oldest lines, and so does the text area.
    const QString block(100000, u'A');
    // Three blocks of 100000 characters each exceed the log's capacity, so "first" is dropped and
    // the text area stays within kCapacity.
    log.appendLine(QStringLiteral("first"));
    for (int i = 0; i < 3; ++i) log.appendLine(block);
    ASSERT_FALSE(log.lines().contains(QStringLiteral("first")));
    ASSERT_TRUE(
        qel::test::waitForEqual("the log in the text area", shown, log.lines().join(u'\n')));
    ASSERT_TRUE(shown().size() <= qel::MessageLog::kCapacity);
}

TEST_F(WiringTest, saveResultWritesTheLogThroughTheDialog) {
    TForm1& form = start();
    form.controller()->messageLog().appendLine("ATR:");
    form.controller()->messageLog().appendLine("3B 00 ");
    const QString folder = window_->folder();
    // The first proposed name is numbered 0001 and lies in the window's own folder, which is also
    // the current folder.
    const QString first = folder + QStringLiteral("/TestResult_0001.log");

    // Each run of the dialog: what it showed, then the operator's answer.
    QString shownFolder;
    QString shownName;
    bool openWhileShown = false;
    bool confirm = true;
    // Records what each run of the dialog showed, then presses Save or Cancel according to
    // `confirm`, through the dialog's button box, as an operator would.
    const ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        shownFolder = dialog->directory().absolutePath();
        shownName = form.saveDialogFileName();
        openWhileShown = form.saveDialogOpen();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(confirm ? QDialogButtonBox::Save : QDialogButtonBox::Cancel)->click();
    });

    QTest::mouseClick(form.LogToFileBitBtn, Qt::LeftButton);
    ASSERT_EQ(shownFolder, QDir(folder).absolutePath());
    ASSERT_EQ(shownName, first);
    ASSERT_TRUE(openWhileShown);
    ASSERT_FALSE(form.saveDialogOpen());
    // The saved log uses CRLF line ends, one per log line.
    ASSERT_EQ(readFile(first), QByteArray("ATR:\r\n3B 00 \r\n"));

    // The confirmed name exists now: the file goes to the lowest free number, and the
    // dialog keeps proposing the name that the operator confirmed.
    form.controller()->messageLog().appendLine("next card");
    // The dialog again proposes 0001. That file already exists, so the whole log goes to 0002 and
    // 0001 keeps its earlier content.
    QTest::mouseClick(form.LogToFileBitBtn, Qt::LeftButton);
    ASSERT_EQ(shownName, first);
    ASSERT_EQ(readFile(first), QByteArray("ATR:\r\n3B 00 \r\n"));
    ASSERT_EQ(readFile(folder + QStringLiteral("/TestResult_0002.log")),
              QByteArray("ATR:\r\n3B 00 \r\nnext card\r\n"));
    ASSERT_EQ(form.saveDialogFileName(), first);

    // A cancelled dialog writes nothing.
    confirm = false;
    QTest::mouseClick(form.LogToFileBitBtn, Qt::LeftButton);
    // Three runs of the dialog but only two files, so the cancelled run wrote nothing.
    ASSERT_EQ(answerer.answered(), 3);
    ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST_F(WiringTest, closingReleasesTheService) {
    TForm1& form = start();
    ASSERT_TRUE(form.close());
    // Closing releases the context once and resets the handle to 0.
    ASSERT_EQ(fake_pcsc_record(FAKE_RELEASE_CONTEXT)->count, 1UL);
    ASSERT_EQ(form.controller()->state().connection.hContext, SCARDCONTEXT{0});
}

TEST_F(WiringTest, failedReleaseAtCloseShowsTheUtilityBox) {
    TForm1& form = start();
    // With the release failing, closing must still hide the window and report the error in a box
    // that has no owner.
    fake_pcsc_set_result(FAKE_RELEASE_CONTEXT, static_cast<LONG>(0x80100003));  // bad handle
    std::optional<SeenBox> seen;
    {
        // Scoped to the close alone, so the answerer stops polling before the checks that follow.
        const ModalAnswerer answerer(recordBox(seen));
        ASSERT_TRUE(form.close());
    }
    ASSERT_TRUE(seen.has_value());
    ASSERT_EQ(seen->title, QStringLiteral("QEL SUT Utility"));
    ASSERT_EQ(seen->text, QStringLiteral("XBR_PCSC_SCARDRELEASECONTEXT_ERR"));
    ASSERT_EQ(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    ASSERT_EQ(seen->owner, nullptr);
    ASSERT_TRUE(form.isHidden());
}

}  // namespace
