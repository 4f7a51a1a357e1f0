// Enter and Escape on the window: Enter anywhere but on a push button means "Save Result",
// Enter on a push button presses that button, and Escape presses nothing.

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <optional>

#include "WindowFixture.h"

class KeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        window_.emplace([] { fake_pcsc_add_reader("Acme KVR480 00 00", 0); });
        (*window_)->show();
        QVERIFY(QTest::qWaitForWindowActive(&**window_));
    }
    void cleanup() { window_.reset(); }

    void enterOpensTheSaveDialog_data();
    void enterOpensTheSaveDialog();
    void enterOnReloadPressesReload();
    void escapePressesNothing_data();
    void escapePressesNothing();

  private:
    // Sends `key` to `control` with the focus on it; returns the modal windows that came up,
    // each closed at once.
    QList<QWidget*> press(QWidget* control, Qt::Key key) {
        control->setFocus();
        QList<QWidget*> seen;
        const ModalAnswerer answerer([&seen](QWidget* modal) {
            seen << modal;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        QTest::keyClick(control, key);
        QCoreApplication::processEvents();
        return seen;
    }

    std::optional<WindowUnderTest> window_;
};

void KeyboardTest::enterOpensTheSaveDialog_data() {
    QTest::addColumn<Member>("member");
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("TestLoopEdit") << MEMBER(TestLoopEdit) << Qt::Key_Return;
    QTest::newRow("TestLoopEdit keypad") << MEMBER(TestLoopEdit) << Qt::Key_Enter;
    QTest::newRow("WaitTimeEdit") << MEMBER(WaitTimeEdit) << Qt::Key_Return;
    QTest::newRow("AutoConnectWaitTimeEdit") << MEMBER(AutoConnectWaitTimeEdit) << Qt::Key_Return;
    QTest::newRow("CurrentStateEdit") << MEMBER(CurrentStateEdit) << Qt::Key_Return;
    QTest::newRow("TestResultEdit") << MEMBER(TestResultEdit) << Qt::Key_Return;
    QTest::newRow("PerformanceEdit") << MEMBER(PerformanceEdit) << Qt::Key_Return;
    QTest::newRow("AutoSaveCheckBox") << MEMBER(AutoSaveCheckBox) << Qt::Key_Return;
    QTest::newRow("AutoConnectCheckBox") << MEMBER(AutoConnectCheckBox) << Qt::Key_Return;
    QTest::newRow("TestLoopCheckBox") << MEMBER(TestLoopCheckBox) << Qt::Key_Return;
    QTest::newRow("ReaderComboBox") << MEMBER(ReaderComboBox) << Qt::Key_Return;
    QTest::newRow("MsgRichEdit") << MEMBER(MsgRichEdit) << Qt::Key_Return;
    QTest::newRow("LogToFileBitBtn") << MEMBER(LogToFileBitBtn) << Qt::Key_Return;
}

void KeyboardTest::enterOpensTheSaveDialog() {
    QFETCH(Member, member);
    QFETCH(Qt::Key, key);
    TForm1& form = **window_;
    const QSignalSpy saveClicks(form.LogToFileBitBtn, &QPushButton::clicked);
    const QSignalSpy reloadClicks(form.ReloadBitBtn, &QPushButton::clicked);
    const bool autoSave = form.AutoSaveCheckBox->isChecked();

    const QList<QWidget*> seen = press(member(form), key);

    QCOMPARE(seen, QList<QWidget*>{form.SutSaveDialog});
    QCOMPARE(saveClicks.count(), 1);
    QCOMPARE(reloadClicks.count(), 0);
    // Enter ticks no check box and leaves the edits and the reader text alone.
    QCOMPARE(form.AutoSaveCheckBox->isChecked(), autoSave);
    QCOMPARE(form.TestLoopEdit->text(), QStringLiteral("3"));
    QCOMPARE(form.ReaderComboBox->count(), 1);
    QCOMPARE(form.ReaderComboBox->currentIndex(), -1);
}

void KeyboardTest::enterOnReloadPressesReload() {
    TForm1& form = **window_;
    const QSignalSpy saveClicks(form.LogToFileBitBtn, &QPushButton::clicked);
    const QSignalSpy reloadClicks(form.ReloadBitBtn, &QPushButton::clicked);
    const unsigned long opened = fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count;

    QVERIFY(press(form.ReloadBitBtn, Qt::Key_Return).isEmpty());

    QCOMPARE(reloadClicks.count(), 1);
    QCOMPARE(saveClicks.count(), 0);
    QCOMPARE(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count, opened + 1);
}

void KeyboardTest::escapePressesNothing_data() {
    QTest::addColumn<Member>("member");
    QTest::newRow("TestLoopEdit") << MEMBER(TestLoopEdit);
    QTest::newRow("AutoSaveCheckBox") << MEMBER(AutoSaveCheckBox);
    QTest::newRow("ReaderComboBox") << MEMBER(ReaderComboBox);
    QTest::newRow("LogToFileBitBtn") << MEMBER(LogToFileBitBtn);
    QTest::newRow("ReloadBitBtn") << MEMBER(ReloadBitBtn);
}

void KeyboardTest::escapePressesNothing() {
    QFETCH(Member, member);
    TForm1& form = **window_;
    const QSignalSpy saveClicks(form.LogToFileBitBtn, &QPushButton::clicked);
    const QSignalSpy reloadClicks(form.ReloadBitBtn, &QPushButton::clicked);

    QVERIFY(press(member(form), Qt::Key_Escape).isEmpty());

    QCOMPARE(saveClicks.count(), 0);
    QCOMPARE(reloadClicks.count(), 0);
    QVERIFY(form.isVisible());
}

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
