/*
 * Provides the window-level fixture. Each test runs in its own temporary folder and builds a real
 * TForm1, which is also published through the global Form1. The test drives it with mouse and key
 * events the way the operator would. Modal boxes are handled by polling timers that fire inside
 * the box's own event loop: BoxAnswerer notes and answers message boxes, and saveByHand fills in
 * the save dialog while the click that opened it is still blocked. Status, verdict, log,
 * session-record and file readers let the tests check what the window shows and what it wrote.
 */
#include "WindowOnBench.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "PickFromPopup.h"
#include "WaitFor.h"
#include "control/PinSetting.h"

namespace qel::e2e {

const QString kInsertCard = QStringLiteral("Card is not exist. Insert card please !!!");
const QString kRemoveCard = QStringLiteral("Remove the card please !!!");
const QString kDetecting = QStringLiteral("Detecting Card .......");
const QString kPowerUpFailed = QStringLiteral("Initial Reader Failed. Select reader again please.");

// Lives behind a pointer, so the header needs no QTimer.
struct BoxAnswerer::Poll {
    QTimer timer;
};

BoxAnswerer::BoxAnswerer(std::function<bool(QMessageBox&)> holdWhile)
    : holdWhile_(std::move(holdWhile)), poll_(std::make_unique<Poll>()) {
    QObject::connect(&poll_->timer, &QTimer::timeout, &poll_->timer, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // A dynamic property marks a box once it has been seen, so a box held open over many 20 ms
        // ticks adds its text only once.
        if (box->property("qelSeen").isNull()) {
            box->setProperty("qelSeen", true);
            texts_.append(box->text());
        }
        // While holdWhile_ returns true, the box stays up and is looked at again on the next tick.
        if (holdWhile_ && holdWhile_(*box)) return;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll_->timer.start(20);
}

// Defined here, where Poll is complete, as the unique_ptr's destructor requires.
BoxAnswerer::~BoxAnswerer() = default;

void WindowOnBench::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    previousFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
}

void WindowOnBench::TearDown() {
    // Closing the window releases the connection and the context, as the operator's close;
    // after a lost service that fails, and its boxes are answered.
    if (form_) {
        // Answers any box the close raises, such as after a lost service, so close does not block.
        const BoxAnswerer boxes;
        form_->close();
    }
    form_.reset();
    // Cleared after the window is gone, so the global never points at a destroyed form.
    Form1 = nullptr;
    if (!previousFolder_.isEmpty()) QDir::setCurrent(previousFolder_);
}

void WindowOnBench::openWindow() {
    form_ = std::make_unique<TForm1>(TestCardPin::Default());
    Form1 = form_.get();
    form_->show();
    // Clicks sent before exposure could miss the widgets.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // A count-down of 0 keeps the tests from waiting.
    typeInto(form_->WaitTimeEdit, QStringLiteral("0"));
}

void WindowOnBench::click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton);
}

void WindowOnBench::tick(QCheckBox* box) {
    // On the box's indicator, at its left.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void WindowOnBench::typeInto(QLineEdit* edit, const QString& text) {
    QTest::mouseClick(edit, Qt::LeftButton);
    // Select all and delete, so the typed text replaces the old text rather than adding to it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void WindowOnBench::pickEntry(int index) {
    ASSERT_LT(index, form_->ReaderComboBox->count());
    ASSERT_TRUE(test::PickFromPopup(form_->ReaderComboBox, index))
        << "entry " << index << " not picked through the popup";
}

void WindowOnBench::typeInReaderBox(const QString& text) {
    QLineEdit* edit = form_->ReaderComboBox->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    // The text is added after what the box already holds.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, text);
}

void WindowOnBench::saveByHand(const QString& path) {
    QTimer poll;
    bool saved = false;
    // The timer fires inside the dialog's modal loop. Each tick takes one step: close the
    // completion list, type the name, or press Save. `saved` stops a second press.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || saved) return;
        // The name box offers completions as one types; Escape closes that list.
        if (QWidget* completions = QApplication::activePopupWidget()) {
            QTest::keyClick(completions, Qt::Key_Escape);
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name->text() != path) {
            typeInto(name, path);
            return;
        }
        saved = true;
        click(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save));
    });
    poll.start(50);
    click(form_->LogToFileBitBtn);  // returns when the dialog has closed
    // If no dialog appeared, the click returns at once and `saved` stays false.
    EXPECT_TRUE(saved) << "no save dialog";
}

QString WindowOnBench::status() const {
    return form_->CurrentStateEdit->text();
}
QString WindowOnBench::verdict() const {
    return form_->TestResultEdit->text();
}
QString WindowOnBench::log() const {
    return form_->MsgRichEdit->toPlainText();
}

QStringList WindowOnBench::recordCards() const {
    QStringList cards;
    const QString text =
        QString::fromUtf8(fileContent(QDir(folder()).filePath(QStringLiteral("TestSession.csv"))));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // The header line and the SAVED lines are dropped, leaving one line per tested card.
        // SkipEmptyParts drops the empty piece after the final CRLF.
        if (!line.startsWith(u"Time,") && !line.contains(QStringLiteral(",SAVED,"))) cards << line;
    }
    return cards;
}

QByteArray WindowOnBench::fileContent(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray WindowOnBench::asResultFile(const QString& logText) {
    QByteArray content = logText.toLocal8Bit();
    // "ATR:\nPASS" becomes "ATR:\r\nPASS\r\n".
    content.replace("\n", "\r\n");
    return content + "\r\n";
}

::testing::AssertionResult WindowOnBench::waitFor(const char* what,
                                                  const std::function<bool()>& done,
                                                  int timeoutMs) {
    auto result = test::waitFor(what, done, timeoutMs);
    if (!result) {
        result << "; status \"" << status().toStdString() << "\", verdict \""
               << verdict().toStdString() << "\", log:\n"
               << log().toStdString();
    }
    return result;
}

::testing::AssertionResult WindowOnBench::waitForStatus(const QString& text, int timeoutMs) {
    // The local string keeps `what` alive for the whole wait.
    const std::string what = "status \"" + text.toStdString() + "\"";
    return waitFor(
        what.c_str(), [&] { return status() == text; }, timeoutMs);
}

bool WindowOnBench::staysAway(const std::function<bool()>& happens, int ms) {
    // Returns true only when `happens` never held during the `ms` milliseconds.
    return !QTest::qWaitFor(happens, ms);
}

}  // namespace qel::e2e
