// Enter and Escape on the window: Enter anywhere but on a push button means "Save Result",
// Enter on a push button presses that button, and Escape presses nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#include "QtPrinting.h"
#include "WindowFixture.h"

namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    // A fresh window over one supported reader, shown and active.
    void open() {
        window_.emplace([] { fake_pcsc_add_reader("Acme KVR480 00 00", 0); });
        (*window_)->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&**window_));
    }

    // Sends `key` to `control` with the focus on it; returns the modal windows that came up,
    // each closed at once.
    static QList<QWidget*> press(QWidget* control, Qt::Key key) {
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

TEST_F(KeyboardTest, enterOpensTheSaveDialog) {
    const struct {
        const char* name;
        Member member;
        Qt::Key key;
    } rows[] = {
        {"TestLoopEdit", MEMBER(TestLoopEdit), Qt::Key_Return},
        {"TestLoopEdit keypad", MEMBER(TestLoopEdit), Qt::Key_Enter},
        {"WaitTimeEdit", MEMBER(WaitTimeEdit), Qt::Key_Return},
        {"AutoConnectWaitTimeEdit", MEMBER(AutoConnectWaitTimeEdit), Qt::Key_Return},
        {"CurrentStateEdit", MEMBER(CurrentStateEdit), Qt::Key_Return},
        {"TestResultEdit", MEMBER(TestResultEdit), Qt::Key_Return},
        {"PerformanceEdit", MEMBER(PerformanceEdit), Qt::Key_Return},
        {"AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), Qt::Key_Return},
        {"AutoConnectCheckBox", MEMBER(AutoConnectCheckBox), Qt::Key_Return},
        {"TestLoopCheckBox", MEMBER(TestLoopCheckBox), Qt::Key_Return},
        {"ReaderComboBox", MEMBER(ReaderComboBox), Qt::Key_Return},
        {"MsgRichEdit", MEMBER(MsgRichEdit), Qt::Key_Return},
        {"LogToFileBitBtn", MEMBER(LogToFileBitBtn), Qt::Key_Return},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(open());
        TForm1& form = **window_;
        const QSignalSpy saveClicks(form.LogToFileBitBtn, &QPushButton::clicked);
        const QSignalSpy reloadClicks(form.ReloadBitBtn, &QPushButton::clicked);
        const bool autoSave = form.AutoSaveCheckBox->isChecked();

        const QList<QWidget*> seen = press(row.member(form), row.key);

        EXPECT_EQ(seen, QList<QWidget*>{form.SutSaveDialog});
        EXPECT_EQ(saveClicks.count(), 1);
        EXPECT_EQ(reloadClicks.count(), 0);
        // Enter ticks no check box and leaves the edits and the reader text alone.
        EXPECT_EQ(form.AutoSaveCheckBox->isChecked(), autoSave);
        EXPECT_EQ(form.TestLoopEdit->text(), QStringLiteral("3"));
        EXPECT_EQ(form.ReaderComboBox->count(), 1);
        EXPECT_EQ(form.ReaderComboBox->currentIndex(), -1);
    }
}

// Enter held down as X delivers it: the press, then every 33 ms the key's release and press
// again, both stamped with the time of the repeat. Qt marks such a pair as a repeat when it
// finds both queued together; when the press comes a moment late, both come unmarked (here
// every third pair). Each key goes to whatever has the focus as it comes, the save dialog's
// name box while the dialog is up, where a repeat confirms it. The hold opens "Save Result"
// once, and the next press opens it again.
TEST_F(KeyboardTest, holdingEnterOpensSaveResultOncePerHold) {
    TForm1& form = **window_;
    const QSignalSpy dialogRuns(form.SutSaveDialog, &QFileDialog::finished);
    form.TestLoopEdit->setFocus();
    constexpr quint64 kPressedAt = 100000;
    constexpr int kRepeatMs = 33;
    constexpr int kHeldRepeats = 45;
    int repeats = 0;
    QTimer keyboard;
    // The window gets the focus back when the dialog closes, as a window manager gives it.
    const auto send = [&form](QEvent::Type type, bool marked, quint64 time) {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* focus = modal != nullptr ? modal->focusWidget() : form.focusWidget();
        auto* key =
            new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), marked);
        key->setTimestamp(time);
        QCoreApplication::postEvent(focus != nullptr ? focus : &form, key);
    };
    QObject::connect(&keyboard, &QTimer::timeout, &keyboard, [&] {
        const quint64 time = kPressedAt + static_cast<quint64>(++repeats * kRepeatMs);
        if (repeats > kHeldRepeats && QApplication::activeModalWidget() == nullptr) {
            send(QEvent::KeyRelease, false, time);
            keyboard.stop();
            return;
        }
        const bool marked = repeats % 3 != 0;
        send(QEvent::KeyRelease, marked, time);
        send(QEvent::KeyPress, marked, time);
    });
    send(QEvent::KeyPress, false, kPressedAt);
    keyboard.start(kRepeatMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyboard.isActive(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogRuns.count(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    EXPECT_EQ(press(form.TestLoopEdit, Qt::Key_Return), QList<QWidget*>{form.SutSaveDialog});
    EXPECT_EQ(dialogRuns.count(), 2);
}

TEST_F(KeyboardTest, enterOnReloadPressesReload) {
    TForm1& form = **window_;
    const QSignalSpy saveClicks(form.LogToFileBitBtn, &QPushButton::clicked);
    const QSignalSpy reloadClicks(form.ReloadBitBtn, &QPushButton::clicked);
    const unsigned long opened = fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count;

    ASSERT_TRUE(press(form.ReloadBitBtn, Qt::Key_Return).isEmpty());

    ASSERT_EQ(reloadClicks.count(), 1);
    ASSERT_EQ(saveClicks.count(), 0);
    ASSERT_EQ(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count, opened + 1);
}

// Tab walks the window as it reads, row by row from the top left, and Shift+Tab walks back;
// the countdown row takes its turn only while Auto Reload shows it.
TEST_F(KeyboardTest, tabFollowsTheLayout) {
    const QStringList top{
        "ReaderComboBox",   "ReloadBitBtn", "LogToFileBitBtn",     "CurrentStateEdit",
        "AutoSaveCheckBox", "WaitTimeEdit", "AutoConnectCheckBox", "AutoConnectWaitTimeEdit",
        "TestLoopCheckBox", "TestLoopEdit"};
    const QStringList bottom{"TestResultEdit", "PerformanceEdit", "MsgRichEdit"};
    for (const bool autoReload : {false, true}) {
        SCOPED_TRACE(autoReload ? "Auto Reload" : "no Auto Reload");
        ASSERT_NO_FATAL_FAILURE(open());
        TForm1& form = **window_;
        if (autoReload) QTest::mouseClick(form.AutoConnectCheckBox, Qt::LeftButton);
        const QStringList order =
            top + (autoReload ? QStringList{"DecTimeEdit"} : QStringList()) + bottom;
        // The control that has the focus, the reader list for its text line.
        const auto focused = [] {
            QWidget* widget = QApplication::focusWidget();
            if (widget != nullptr && qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr)
                widget = widget->parentWidget();
            return widget != nullptr ? widget->objectName() : QStringLiteral("(none)");
        };
        const auto walk = [&](Qt::Key key) {
            QStringList seen{focused()};
            for (qsizetype i = 0; i < order.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                seen << focused();
            }
            return seen;
        };
        form.ReaderComboBox->setFocus();
        EXPECT_EQ(walk(Qt::Key_Tab), order + order.mid(0, 1));
        const QStringList back(order.rbegin(), order.rend() - 1);
        EXPECT_EQ(walk(Qt::Key_Backtab), order.mid(0, 1) + back + order.mid(0, 1));
    }
}

TEST_F(KeyboardTest, escapePressesNothing) {
    const struct {
        const char* name;
        Member member;
    } rows[] = {
        {"TestLoopEdit", MEMBER(TestLoopEdit)},     {"AutoSaveCheckBox", MEMBER(AutoSaveCheckBox)},
        {"ReaderComboBox", MEMBER(ReaderComboBox)}, {"LogToFileBitBtn", MEMBER(LogToFileBitBtn)},
        {"ReloadBitBtn", MEMBER(ReloadBitBtn)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(open());
        TForm1& form = **window_;
        const QSignalSpy saveClicks(form.LogToFileBitBtn, &QPushButton::clicked);
        const QSignalSpy reloadClicks(form.ReloadBitBtn, &QPushButton::clicked);

        EXPECT_TRUE(press(row.member(form), Qt::Key_Escape).isEmpty());

        EXPECT_EQ(saveClicks.count(), 0);
        EXPECT_EQ(reloadClicks.count(), 0);
        EXPECT_TRUE(form.isVisible());
    }
}

}  // namespace
