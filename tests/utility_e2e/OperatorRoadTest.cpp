// Roads of the operator through the window on the bench: only clicks, typing and picks
// from the reader list go in; only the status line, the verdict, the time, the log and
// the files in the working folder are read.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <array>
#include <atomic>
#include <fstream>
#include <thread>

#include "WindowOnBench.h"

namespace qel::e2e {
namespace {

const QString kServiceLost =
    QStringLiteral("PC/SC service lost. Press Reload to reconnect once it runs again.");
const QString kNotSaved = QStringLiteral(
    "Test result NOT saved. Press Save Result first, then Reload or select the reader.");

QString ResultFile(int number) {
    return QStringLiteral("TestResult_%1.log").arg(number, 4, 10, QChar(u'0'));
}

class OperatorRoad : public WindowOnBench {
  protected:
    // The window open, "Auto Save" ticked and the first reader picked.
    void startWithAutoSave() {
        openWindow();
        tick(form().AutoSaveCheckBox);
        pickEntry(0);
    }
    // A good card in the first reader, tested to PASS; its log as the window shows it.
    QString passGoodCard() {
        bench.insert(0);
        EXPECT_TRUE(waitForStatus(kRemoveCard));
        EXPECT_EQ(verdict(), QStringLiteral("PASS"));
        return log();
    }
    // Takes the card out: its log goes to this result file and the window waits for the
    // next card.
    void takeOutAndFindSaved(const QString& cardsLog, int number) {
        bench.remove(0);
        ASSERT_TRUE(waitForStatus(kDetecting));
        EXPECT_EQ(fileContent(ResultFile(number)), asResultFile(cardsLog));
        EXPECT_TRUE(log().isEmpty());
    }
};

TEST_F(OperatorRoad, ACardPassesAndIsSavedWhenTakenOut) {
    startWithAutoSave();
    EXPECT_EQ(status(), kInsertCard);
    const QString cardsLog = passGoodCard();
    bool isNumber = false;
    EXPECT_GT(form().PerformanceEdit->text().toDouble(&isNumber), 0.0);
    EXPECT_TRUE(isNumber) << form().PerformanceEdit->text().toStdString();
    EXPECT_TRUE(cardsLog.startsWith(QStringLiteral("ATR:\n"))) << cardsLog.toStdString();

    takeOutAndFindSaved(cardsLog, 1);
    EXPECT_TRUE(verdict().isEmpty());
    EXPECT_TRUE(form().PerformanceEdit->text().isEmpty());
}

// Picking the one reader again is how the operator goes on after a failed power-up.
TEST_F(OperatorRoad, PickingTheSameReaderAgainAfterAFailedPowerUpTestsTheNextCard) {
    // An answer to reset that is none: the service refuses the connection.
    bench.insert(0, {"--atr", "FF FF"});
    openWindow();
    pickEntry(0);
    ASSERT_TRUE(waitForStatus(kPowerUpFailed));
    EXPECT_EQ(log(), QStringLiteral("XBR_PCSC_SCARDCONNECT_ERR"));
    bench.remove(0);
    bench.insert(0);

    pickEntry(0);
    EXPECT_EQ(status(), kInsertCard);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
}

// Typing into the reader box while a passed card waits for removal is no removal.
TEST_F(OperatorRoad, TypingInTheReaderBoxWhileTheCardIsInIsNoRemoval) {
    startWithAutoSave();
    const QString cardsLog = passGoodCard();

    typeInReaderBox(QStringLiteral("X"));
    EXPECT_EQ(form().ReaderComboBox->currentText(), QStringLiteral("KVR480 00 X"));
    EXPECT_TRUE(staysAway(
        [&] {
            return status() != kRemoveCard || verdict() != QStringLiteral("PASS") ||
                   QFile::exists(ResultFile(1));
        },
        2000))
        << status().toStdString();
    takeOutAndFindSaved(cardsLog, 1);
}

// The save fails while "Auto Reload" counts down: the countdown stops, and the log stays
// until the operator has saved it by hand.
TEST_F(OperatorRoad, AFailedAutoSaveKeepsTheLogUntilItIsSavedByHand) {
    openWindow();
    tick(form().AutoSaveCheckBox);
    tick(form().AutoConnectCheckBox);
    typeInto(form().AutoConnectWaitTimeEdit, QStringLiteral("3"));
    // Once saved by hand into a folder that is gone since: the automatic save goes there.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("gone")));
    const QString gone = QDir(folder()).filePath(QStringLiteral("gone/TestResult_0001.log"));
    saveByHand(gone);
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QDir().rmdir(QStringLiteral("gone")));

    pickEntry(0);
    bench.insert(0);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    const QString cardsLog = log();
    // The box stays up past the moment the countdown would have reloaded.
    QElapsedTimer boxUp;
    QString logWhileUp;
    BoxAnswerer boxes([&](QMessageBox&) {
        if (!boxUp.isValid()) boxUp.start();
        if (boxUp.elapsed() < 5000) return true;
        logWhileUp = log();
        return false;
    });
    bench.remove(0);
    ASSERT_TRUE(waitFor("the error box to close", [&] { return !logWhileUp.isNull(); }));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cannot create file ") + gone});
    EXPECT_EQ(logWhileUp, cardsLog);
    EXPECT_EQ(status(), kNotSaved);
    EXPECT_TRUE(staysAway([&] { return log() != cardsLog; }, 1500));

    saveByHand(QDir(folder()).filePath(QStringLiteral("kept.log")));
    EXPECT_EQ(fileContent(QStringLiteral("kept.log")), asResultFile(cardsLog));
    click(form().ReloadBitBtn);
    EXPECT_EQ(status(), kInsertCard);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(boxes.texts().size(), 1) << "saved by hand, the reload saves nothing";
}

// Both slots of one model show "KVR480 00 ": the reload selects the one that was chosen.
TEST_F(OperatorRoad, TheChosenOfTwoLookAlikeReadersIsChosenAgainAfterAReload) {
    openWindow();
    QComboBox* list = form().ReaderComboBox;
    ASSERT_EQ(list->count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list->itemText(i), QStringLiteral("KVR480 00 "));
        EXPECT_EQ(list->itemData(i, Qt::ToolTipRole).toString(),
                  QString::fromStdString(test::VirtualBench::readerName(i)));
    }
    pickEntry(0);
    EXPECT_EQ(list->toolTip(), QStringLiteral("Acme KVR480 00 00"));
    click(form().ReloadBitBtn);
    EXPECT_EQ(status(), kInsertCard);
    EXPECT_EQ(list->toolTip(), QStringLiteral("Acme KVR480 00 00"));

    bench.insert(0);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
}

// Waits in a thread of its own until the card in slot 0 has gone silent, then does `act`
// while the window hangs in the card's exchange.
class WhenTheCardFalls {
  public:
    WhenTheCardFalls(const test::VirtualBench& bench, std::function<void()> act)
        : hands_([&bench, act = std::move(act), this] {
              const auto log = bench.dir() / "card0.log";
              for (int i = 0; i < 600 && !done_; ++i) {
                  std::ifstream in(log);
                  const std::string text((std::istreambuf_iterator<char>(in)), {});
                  if (text.find("silent from now on") != std::string::npos) {
                      act();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    ~WhenTheCardFalls() {
        done_ = true;
        hands_.join();
    }
    WhenTheCardFalls(const WhenTheCardFalls&) = delete;
    WhenTheCardFalls& operator=(const WhenTheCardFalls&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread hands_;
};

// A card that stops answering freezes the window; the operator clicks Reload meanwhile and
// pulls the card. The click comes after the run, and its log is saved before the reload.
TEST_F(OperatorRoad, AReloadClickedWhileAMutedCardFrozeTheWindowSavesItsLogFirst) {
    startWithAutoSave();
    {
        const WhenTheCardFalls pulled(bench, [this] {
            QMetaObject::invokeMethod(
                form().ReloadBitBtn, [this] { click(form().ReloadBitBtn); }, Qt::QueuedConnection);
            bench.remove(0);
        });
        bench.insert(0, {"--mute-after", "5", "-v"});
        ASSERT_TRUE(waitFor("the saved log", [&] { return QFile::exists(ResultFile(1)); }));
    }
    ASSERT_TRUE(waitForStatus(kInsertCard));
    const QByteArray saved = fileContent(ResultFile(1));
    EXPECT_TRUE(saved.startsWith("ATR:\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("XBR_PCSC_SCARDTRANSMIT_ERR\r\n")) << saved.toStdString();
    EXPECT_TRUE(log().isEmpty());
}

// pcscd stops while a passed card waits for removal: the status line says so, the card's
// log is saved, and after the service is back, Reload reconnects and the next card's log
// holds nothing of the old connection.
TEST_F(OperatorRoad, ALostServiceIsShownTheLogSavedAndReloadReconnects) {
    startWithAutoSave();
    const QString cardsLog = passGoodCard();

    bench.stop();
    ASSERT_TRUE(waitForStatus(kServiceLost));
    EXPECT_EQ(fileContent(ResultFile(1)),
              asResultFile(cardsLog + QStringLiteral("\nXBR_PCSC_SCARDLISTREADERS_ERR")));
    pickEntry(0);
    EXPECT_EQ(status(), kServiceLost);

    bench.restart();
    bench.insert(0);
    const BoxAnswerer boxes;
    click(form().ReloadBitBtn);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    // The old context died with the service: releasing it fails, as the close reports.
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("XBR_PCSC_SCARDRELEASECONTEXT_ERR")});
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));
    const QByteArray next = fileContent(ResultFile(2));
    EXPECT_TRUE(next.startsWith("ATR:\r\n")) << next.toStdString();
    EXPECT_FALSE(next.contains("XBR_")) << next.toStdString();
}

// pcscd stops while a card hangs in the middle of the script.
TEST_F(OperatorRoad, AServiceLostDuringTheScriptFailsTheCardAndSavesItsLog) {
    startWithAutoSave();
    {
        const WhenTheCardFalls stopped(bench, [this] { bench.stop(); });
        bench.insert(0, {"--mute-after", "5", "-v"});
        ASSERT_TRUE(waitForStatus(kServiceLost));
    }
    EXPECT_EQ(verdict(), QStringLiteral("FAILED"));
    const QByteArray saved = fileContent(ResultFile(1));
    EXPECT_TRUE(saved.startsWith("ATR:\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("XBR_PCSC_SCARDTRANSMIT_ERR\r\n")) << saved.toStdString();
}

TEST_F(OperatorRoad, ACardPulledDuringTheScriptFailsAndTheNextCardPasses) {
    startWithAutoSave();
    bench.insert(0, {"--leave-after", "6"});
    ASSERT_TRUE(waitFor("the first card's file", [&] { return QFile::exists(ResultFile(1)); }));
    const QByteArray first = fileContent(ResultFile(1));
    EXPECT_TRUE(first.startsWith("ATR:\r\n")) << first.toStdString();
    EXPECT_TRUE(first.endsWith("XBR_PCSC_SCARDTRANSMIT_ERR\r\n")) << first.toStdString();
    ASSERT_TRUE(waitForStatus(kDetecting));
    takeOutAndFindSaved(passGoodCard(), 2);
}

// With a delay of 1 the row shows 0 Sec, the next tick reloads, and the card that stayed
// in is tested again.
TEST_F(OperatorRoad, AutoReloadTestsTheCardThatStayedInAgain) {
    openWindow();
    tick(form().AutoConnectCheckBox);
    EXPECT_TRUE(form().Panel4->isVisible());
    typeInto(form().AutoConnectWaitTimeEdit, QStringLiteral("1"));
    QStringList verdicts;
    QStringList rows;
    QObject::connect(form().TestResultEdit, &QLineEdit::textChanged, form().TestResultEdit,
                     [&](const QString& text) { verdicts.append(text); });
    QObject::connect(form().DecTimeEdit, &QLineEdit::textChanged, form().DecTimeEdit,
                     [&](const QString& text) { rows.append(text); });
    pickEntry(0);
    bench.insert(0);
    ASSERT_TRUE(
        waitFor("the second run", [&] { return verdicts.count(QStringLiteral("PASS")) >= 2; }));
    EXPECT_EQ(verdicts.mid(0, 5), (QStringList{"FAILED", "PASS", "", "FAILED", "PASS"}));
    EXPECT_EQ(rows.mid(0, 2), (QStringList{"0 Sec", ""}));
}

}  // namespace
}  // namespace qel::e2e
