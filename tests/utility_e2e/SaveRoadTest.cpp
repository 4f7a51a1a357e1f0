// Saving and the window's smaller roads on the bench, as the operator meets them: Enter held
// down, "Save Result" with nothing or the same log to save, a card whose ATR is too short,
// result numbers after a save by hand elsewhere, the status line while a card is tested,
// notices that come one after another, and Reload after the PC/SC service was restarted.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "WindowOnBench.h"
#include "control/TestController.h"

namespace qel::e2e {
namespace {

const QString kNothingToSave =
    QStringLiteral("Nothing to save: the log is empty. No file written.");
const QString kTesting = QStringLiteral("Testing Card .......");

QString AlreadySaved(const QString& name) {
    return QStringLiteral("The log is unchanged since it was saved as %1. No new file.").arg(name);
}

class SaveRoad : public WindowOnBench {
  protected:
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }
    // Every result file in a folder of the working folder ("" for itself), hidden ones too.
    QStringList resultFiles(const QString& sub = QString()) const {
        return QDir(path(sub)).entryList({QStringLiteral("*.log"), QStringLiteral(".*.tmp")},
                                         QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A good card in the first reader, tested to PASS; its log as the window shows it.
    QString passGoodCard() {
        bench.insert(0);
        EXPECT_TRUE(waitForStatus(kRemoveCard));
        EXPECT_EQ(verdict(), QStringLiteral("PASS"));
        return log();
    }
    // Enter held down for `ms` as a keyboard sends it: one press, then a repeat every 33 ms,
    // each to whatever has the focus at that moment (the save dialog's name box while the
    // dialog is up), then the release, once no dialog is up (a slow machine may show it
    // late). Each key is posted, so that a dialog it opens runs while the repeats go on.
    void holdEnter(int ms) {
        QElapsedTimer held;
        held.start();
        bool first = true;
        QTimer keyboard;
        QObject::connect(&keyboard, &QTimer::timeout, &keyboard, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            QWidget* focus = modal != nullptr ? modal->focusWidget() : QApplication::focusWidget();
            if (focus == nullptr) focus = modal != nullptr ? modal : &form();
            const bool release = held.elapsed() >= ms && modal == nullptr;
            QCoreApplication::postEvent(
                focus,
                new QKeyEvent(release ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Return,
                              Qt::NoModifier, QStringLiteral("\r"), !first && !release));
            first = false;
            if (release) keyboard.stop();
        });
        keyboard.start(33);
        EXPECT_TRUE(waitFor(
            "the key let go", [&] { return !keyboard.isActive(); }, ms + 10000));
    }
};

// Key repeat: the first Enter opens "Save Result", a repeat confirms it, and the repeats
// that follow open nothing. Asked again, the same log makes no second file.
TEST_F(SaveRoad, HoldingEnterSavesTheLogOnceAndTheSameLogIsNoNewFile) {
    openWindow();
    pickEntry(0);
    const QString cardsLog = passGoodCard();
    const QSignalSpy dialogRuns(form().SutSaveDialog, &QFileDialog::finished);

    holdEnter(1500);

    EXPECT_EQ(dialogRuns.count(), 1);
    EXPECT_EQ(resultFiles(), QStringList{QStringLiteral("TestResult_0001.log")});
    EXPECT_EQ(fileContent(path("TestResult_0001.log")), asResultFile(cardsLog));

    saveByHand(path("again.log"));
    EXPECT_EQ(resultFiles(), QStringList{QStringLiteral("TestResult_0001.log")});
    EXPECT_EQ(status(), AlreadySaved(QStringLiteral("TestResult_0001.log")));
    // The removal watch's ticks do not wipe it while the card stays in.
    EXPECT_TRUE(staysAway(
        [&] { return status() != AlreadySaved(QStringLiteral("TestResult_0001.log")); }, 1200))
        << status().toStdString();
    bench.remove(0);
    EXPECT_TRUE(waitForStatus(kDetecting));
}

// Neither "Save Result" before any card nor the removal of a card whose ATR is too short
// to test makes an empty file: the status line says there was nothing to save.
TEST_F(SaveRoad, NoResultFileIsEverEmpty) {
    openWindow();
    saveByHand(path("TestResult_0001.log"));
    EXPECT_EQ(resultFiles(), QStringList());
    EXPECT_EQ(status(), kNothingToSave);

    tick(form().AutoSaveCheckBox);
    pickEntry(0);
    bench.insert(0, {"--atr", "3B00"});
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("FAILED"));
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kNothingToSave));
    EXPECT_EQ(resultFiles(), QStringList());

    // The next card is saved as ever, under the first number.
    const QString cardsLog = passGoodCard();
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));
    EXPECT_EQ(resultFiles(), QStringList{QStringLiteral("TestResult_0001.log")});
    EXPECT_EQ(fileContent(path("TestResult_0001.log")), asResultFile(cardsLog));
}

// Saved by hand as other/card.log: the automatic saves go to that folder, from its lowest
// free number.
TEST_F(SaveRoad, AfterAHandSaveElsewhereTheNextAutomaticSaveTakesTheLowestFreeNumberThere) {
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("other")));
    openWindow();
    pickEntry(0);
    const QString firstLog = passGoodCard();
    saveByHand(path("other/card.log"));
    EXPECT_EQ(fileContent(path("other/card.log")), asResultFile(firstLog));
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));

    tick(form().AutoSaveCheckBox);
    const QString secondLog = passGoodCard();
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));
    EXPECT_EQ(resultFiles("other"),
              (QStringList{QStringLiteral("TestResult_0001.log"), QStringLiteral("card.log")}));
    EXPECT_EQ(fileContent(path("other/TestResult_0001.log")), asResultFile(secondLog));
    EXPECT_EQ(resultFiles(), QStringList());
}

// Count Down 0 never shows a time below zero, and while a card is tested (a non-stop run,
// a PSE loop) the status line says so instead of the count-down's last "0 Sec".
TEST_F(SaveRoad, TheStatusLineShowsTheTestRunningAndNoNegativeCountdown) {
    const struct {
        const char* name;
        bool pseLoop;
        std::vector<std::string> card;
    } rows[] = {
        {"Loop Non Stop", false, {}},
        {"PSE loop", true, {"--pse-chain", "40"}},
    };
    openWindow();  // its count-down is 0
    pickEntry(0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList shown;
        const QMetaObject::Connection watch =
            QObject::connect(form().CurrentStateEdit, &QLineEdit::textChanged,
                             form().CurrentStateEdit, [&](const QString& text) { shown << text; });
        form().controller()->setPseLoopMode(row.pseLoop);
        if (form().TestLoopCheckBox->isChecked() == row.pseLoop) tick(form().TestLoopCheckBox);
        bench.insert(0, row.card);
        ASSERT_TRUE(waitForStatus(kTesting));
        EXPECT_TRUE(staysAway([&] { return status() != kTesting; }, 1500))
            << status().toStdString();
        bench.remove(0);
        ASSERT_TRUE(waitForStatus(kDetecting));
        QObject::disconnect(watch);
        EXPECT_EQ(shown.mid(0, 2), (QStringList{QStringLiteral("0 Sec"), kTesting}));
        EXPECT_FALSE(shown.contains(QStringLiteral("-1 Sec")));
    }
}

// Notices that come while earlier ones are still up each get a place of their own.
TEST_F(SaveRoad, NoticesStillUpAreEachVisible) {
    const QString record = path("TestSession.csv");
    openWindow();
    pickEntry(0);
    const auto notices = [&] {
        QList<QMessageBox*> up;
        for (QMessageBox* box : form().findChildren<QMessageBox*>(QStringLiteral("Notice"))) {
            if (box->isVisible()) up.append(box);
        }
        return up;
    };
    // A record that cannot be written is told once until a line is written again.
    for (int card = 0; card < 3; ++card) {
        const bool blocked = card != 1;
        if (blocked) {
            ASSERT_TRUE(QDir().mkdir(record));
        } else {
            ASSERT_TRUE(QDir().rmdir(record));
        }
        passGoodCard();
        bench.remove(0);
        ASSERT_TRUE(waitForStatus(kDetecting));
        if (!blocked) {
            ASSERT_TRUE(QFile::remove(record));
        }
    }
    const QList<QMessageBox*> up = notices();
    ASSERT_EQ(up.size(), 2);
    const QRect first = up[0]->frameGeometry();
    const QRect second = up[1]->frameGeometry();
    EXPECT_NE(first.topLeft(), second.topLeft());
    // The later one lies over the earlier one, whose title and text still show above and
    // to the left of it.
    EXPECT_GT(second.top(), first.top());
    EXPECT_GT(second.left(), first.left());
}

// pcscd stopped and started again while nothing watched: Reload finds the old context gone
// with the old service and says nothing of it, and the next card is tested.
TEST_F(SaveRoad, ReloadAfterAnUnseenRestartOfTheServiceSaysNothingOfTheOldContext) {
    openWindow();
    bench.stop();
    bench.restart();
    const BoxAnswerer boxes;
    click(form().ReloadBitBtn);
    pickEntry(0);
    EXPECT_EQ(status(), kInsertCard);
    passGoodCard();
    EXPECT_EQ(boxes.texts(), QStringList());
}

}  // namespace
}  // namespace qel::e2e
