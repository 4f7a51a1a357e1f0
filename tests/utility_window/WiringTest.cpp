// The window's events reach the test logic, and what the logic shows reaches the window:
// the reader choice, reload, the settings' handlers, the message log, the save dialog, the
// error report and the close.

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
#include <QTimer>
#include <QtTest>
#include <optional>

#include "WindowFixture.h"
#include "control/MessageLog.h"
#include "control/TestController.h"

namespace {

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

std::function<void(QWidget*)> recordBox(std::optional<SeenBox>& seen) {
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        seen = SeenBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                       box->parentWidget()};
        box->button(QMessageBox::Ok)->click();
    };
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class WiringTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { window_.reset(); }

    void choosingAReader_data();
    void choosingAReader();
    void typingInTheReaderListSelectsNoEntry();
    void startWithoutReader();
    void reloadSelectsTheAcceptedReaderAgain();
    void loopCountCorrectionRunsThroughTheTextChange();
    void autoReloadTickShowsTheCountdownRow();
    void badSettingShowsTheDefaultErrorReport();
    void logMirrorsTheMessageLog();
    void saveResultWritesTheLogThroughTheDialog();
    void closingReleasesTheService();
    void failedReleaseAtCloseShowsTheUtilityBox();

  private:
    TForm1& start(const char* reader = "Acme KVR480 00 00") {
        window_.emplace([reader] {
            if (reader != nullptr) fake_pcsc_add_reader(reader, 0);
        });
        (*window_)->show();
        if (!QTest::qWaitForWindowActive(&**window_)) qWarning("window not active");
        return **window_;
    }
    // The operator picks the first entry with the keyboard.
    static void pickFirstReader(TForm1& form) {
        form.ReaderComboBox->setFocus();
        QTest::keyClick(form.ReaderComboBox, Qt::Key_Down);
    }

    std::optional<WindowUnderTest> window_;
};

void WiringTest::choosingAReader_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("detecting");
    QTest::newRow("supported") << "Acme KVR480 00 00" << kSupported << true;
    QTest::newRow("not supported") << "Acme ZR990 00 00" << kNotSupported << false;
}

void WiringTest::choosingAReader() {
    QFETCH(QString, reader);
    QFETCH(QString, status);
    QFETCH(bool, detecting);
    const QByteArray name = reader.toLatin1();
    TForm1& form = start(name.constData());

    pickFirstReader(form);

    QCOMPARE(form.ReaderComboBox->currentIndex(), 0);
    QCOMPARE(form.CurrentStateEdit->text(), status);
    QCOMPARE(form.CardDetectTimer->isActive(), detecting);
}

void WiringTest::typingInTheReaderListSelectsNoEntry() {
    TForm1& form = start();
    pickFirstReader(form);
    QCOMPARE(form.ReaderComboBox->currentIndex(), 0);

    QTest::keyClicks(form.ReaderComboBox->lineEdit(), QStringLiteral("X"));

    QCOMPARE(form.ReaderComboBox->currentIndex(), -1);
    QCOMPARE(form.ReaderComboBox->currentText(), QStringLiteral("KVR480 00 X"));
    QCOMPARE(form.ReaderComboBox->count(), 1);
    // The check found no entry selected and changed nothing.
    QCOMPARE(form.CurrentStateEdit->text(), kSupported);
}

void WiringTest::startWithoutReader() {
    TForm1& form = start(nullptr);
    QCOMPARE(form.CurrentStateEdit->text(), QStringLiteral("Can not Found Smartcard Reader."));
    QCOMPARE(form.MsgRichEdit->toPlainText(), QStringLiteral("XBR_PCSC_NO_READER_FOUND_ERR"));
    QCOMPARE(form.ReaderComboBox->count(), 0);
    QCOMPARE(form.ReaderComboBox->currentText(), QStringLiteral("Reader Select"));
    QVERIFY(!form.CardDetectTimer->isActive());
}

void WiringTest::reloadSelectsTheAcceptedReaderAgain() {
    TForm1& form = start();
    pickFirstReader(form);
    form.WaitTimeEdit->setText(QStringLiteral("5"));
    form.AutoSaveCheckBox->setChecked(true);
    form.setVerdict(qel::Verdict::Pass);
    form.controller()->messageLog().appendLine("a line of the last card");

    QTest::mouseClick(form.ReloadBitBtn, Qt::LeftButton);

    QCOMPARE(fake_pcsc_record(FAKE_RELEASE_CONTEXT)->count, 1UL);
    QCOMPARE(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count, 2UL);
    QCOMPARE(form.ReaderComboBox->count(), 1);
    QCOMPARE(form.ReaderComboBox->currentIndex(), 0);
    QCOMPARE(form.ReaderComboBox->currentText(), QStringLiteral("KVR480 00 "));
    QCOMPARE(form.CurrentStateEdit->text(), kSupported);
    QVERIFY(form.CardDetectTimer->isActive());
    QVERIFY(form.TestResultEdit->text().isEmpty());
    QVERIFY(form.MsgRichEdit->toPlainText().isEmpty());
    // The operator's settings stay.
    QCOMPARE(form.WaitTimeEdit->text(), QStringLiteral("5"));
    QVERIFY(form.AutoSaveCheckBox->isChecked());
}

void WiringTest::loopCountCorrectionRunsThroughTheTextChange() {
    TForm1& form = start();
    form.TestLoopEdit->setFocus();
    form.TestLoopEdit->selectAll();
    QTest::keyClicks(form.TestLoopEdit, QStringLiteral("0"));
    QCOMPARE(form.TestLoopEdit->text(), QStringLiteral("3"));
    QCOMPARE(form.controller()->state().LoopCount, 3);

    // A change from code is a change as well.
    form.TestLoopEdit->setText(QStringLiteral("42"));
    QCOMPARE(form.controller()->state().LoopCount, 42);
}

void WiringTest::autoReloadTickShowsTheCountdownRow() {
    TForm1& form = start();
    QTest::mouseClick(form.AutoConnectCheckBox, Qt::LeftButton);
    QVERIFY(form.AutoConnectCheckBox->isChecked());
    QVERIFY(form.Panel4->isVisible());
    // A change of the ticked state from code counts as well.
    form.AutoConnectCheckBox->setChecked(false);
    QVERIFY(form.Panel4->isHidden());
    // The result row keeps its place below the gap.
    QCOMPARE(form.Panel2->geometry(), QRect(8, 172, 513, 33));
}

void WiringTest::badSettingShowsTheDefaultErrorReport() {
    TForm1& form = start();
    std::optional<SeenBox> seen;
    {
        const ModalAnswerer answerer(recordBox(seen));
        form.TestLoopEdit->setFocus();
        form.TestLoopEdit->selectAll();
        QTest::keyClicks(form.TestLoopEdit, QStringLiteral("-"));
    }
    QVERIFY(seen.has_value());
    QCOMPARE(seen->title, QCoreApplication::applicationName());
    QCOMPARE(seen->text, QStringLiteral("'-' is not a valid integer value"));
    QCOMPARE(seen->icon, QMessageBox::Critical);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->owner, &form);
    // The text stays as typed and the loop count as it was.
    QCOMPARE(form.TestLoopEdit->text(), QStringLiteral("-"));
    QCOMPARE(form.controller()->state().LoopCount, 3);
}

void WiringTest::logMirrorsTheMessageLog() {
    TForm1& form = start();
    qel::MessageLog& log = form.controller()->messageLog();
    auto shown = [&form] { return form.MsgRichEdit->toPlainText(); };
    // Changes made outside any event routine reach the text area at the next turn of the
    // event loop.

    log.appendLine("ATR:");
    log.appendLine("");
    log.appendLine("XBR_PCSC_SCARDTRANSMIT_ERR of Receive Data.\n");
    QCOMPARE(log.lineCount(), 4);
    QTRY_COMPARE(shown(), log.lines().join(u'\n'));

    log.clear();
    QTRY_VERIFY(shown().isEmpty());

    // At its capacity the log drops its oldest lines, and so does the text area.
    const QString block(100000, u'A');
    log.appendLine(QStringLiteral("first"));
    for (int i = 0; i < 3; ++i) log.appendLine(block);
    QVERIFY(!log.lines().contains(QStringLiteral("first")));
    QTRY_COMPARE(shown(), log.lines().join(u'\n'));
    QVERIFY(shown().size() <= qel::MessageLog::kCapacity);
}

void WiringTest::saveResultWritesTheLogThroughTheDialog() {
    TForm1& form = start();
    form.controller()->messageLog().appendLine("ATR:");
    form.controller()->messageLog().appendLine("3B 00 ");
    const QString folder = window_->folder();
    const QString first = folder + QStringLiteral("/TestResult_0001.log");

    // Each run of the dialog: what it showed, then the operator's answer.
    QString shownFolder;
    QString shownName;
    bool openWhileShown = false;
    bool confirm = true;
    const ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        shownFolder = dialog->directory().absolutePath();
        shownName = form.saveDialogFileName();
        openWhileShown = form.saveDialogOpen();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(confirm ? QDialogButtonBox::Save : QDialogButtonBox::Cancel)->click();
    });

    QTest::mouseClick(form.LogToFileBitBtn, Qt::LeftButton);
    QCOMPARE(shownFolder, QDir(folder).absolutePath());
    QCOMPARE(shownName, first);
    QVERIFY(openWhileShown);
    QVERIFY(!form.saveDialogOpen());
    QCOMPARE(readFile(first), QByteArray("ATR:\r\n3B 00 \r\n"));

    // The confirmed name exists now: the file goes to the lowest free number, and the
    // dialog keeps proposing the name that the operator confirmed.
    form.controller()->messageLog().appendLine("next card");
    QTest::mouseClick(form.LogToFileBitBtn, Qt::LeftButton);
    QCOMPARE(shownName, first);
    QCOMPARE(readFile(first), QByteArray("ATR:\r\n3B 00 \r\n"));
    QCOMPARE(readFile(folder + QStringLiteral("/TestResult_0002.log")),
             QByteArray("ATR:\r\n3B 00 \r\nnext card\r\n"));
    QCOMPARE(form.saveDialogFileName(), first);

    // A cancelled dialog writes nothing.
    confirm = false;
    QTest::mouseClick(form.LogToFileBitBtn, Qt::LeftButton);
    QCOMPARE(answerer.answered(), 3);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

void WiringTest::closingReleasesTheService() {
    TForm1& form = start();
    QVERIFY(form.close());
    QCOMPARE(fake_pcsc_record(FAKE_RELEASE_CONTEXT)->count, 1UL);
    QCOMPARE(form.controller()->state().connection.hContext, SCARDCONTEXT{0});
}

void WiringTest::failedReleaseAtCloseShowsTheUtilityBox() {
    TForm1& form = start();
    fake_pcsc_set_result(FAKE_RELEASE_CONTEXT, static_cast<LONG>(0x80100003));  // bad handle
    std::optional<SeenBox> seen;
    {
        const ModalAnswerer answerer(recordBox(seen));
        QVERIFY(form.close());
    }
    QVERIFY(seen.has_value());
    QCOMPARE(seen->title, QStringLiteral("QEL SUT Utility"));
    QCOMPARE(seen->text, QStringLiteral("XBR_PCSC_SCARDRELEASECONTEXT_ERR"));
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->owner, nullptr);
    QVERIFY(form.isHidden());
}

QTEST_MAIN(WiringTest)
#include "WiringTest.moc"
