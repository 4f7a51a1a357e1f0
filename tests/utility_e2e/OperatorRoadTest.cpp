// Roads of the operator through the window on the bench: only clicks, typing and picks
// from the reader list go in; only the status line, the verdict, the time, the log and
// the files in the working folder are read.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "HandEditedRecord.h"
#include "WindowOnBench.h"
#include "control/PinSetting.h"
#include "control/Settings.h"
#include "control/TestController.h"

namespace qel::e2e {
namespace {

const QString kServiceLost =
    QStringLiteral("PC/SC service lost. Press Reload to reconnect once it runs again.");
const QString kServiceNotBack =
    QStringLiteral("PC/SC service not running yet. Press Reload again once it runs.");
const QString kNotSaved = QStringLiteral(
    "Test result NOT saved. Press Save Result first, then Reload or select the reader.");

const QString kTesting = QStringLiteral("Testing Card .......");
const QString kAwaitingAnswer =
    QStringLiteral("Waiting for the card to answer (take it out to give up) .......");

const QString kPinRefused = QStringLiteral("PIN refused by the card: take it out");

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

    const QString seconds = form().PerformanceEdit->text();
    takeOutAndFindSaved(cardsLog, 1);
    // The card's verdict and time stay until the next card is found.
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    EXPECT_EQ(form().PerformanceEdit->text(), seconds);
}

// A card pulled in a "Loop Non Stop" run ends it FAILED: that verdict and the time of its
// last good round stay on screen, also through the watch's ticks, until the next card is
// found, which counts down with neither.
TEST_F(OperatorRoad, APulledNonStopCardKeepsItsVerdictAndTimeUntilTheNextCardIsFound) {
    openWindow();
    tick(form().TestLoopCheckBox);
    pickEntry(0);
    bench.insert(0);
    ASSERT_TRUE(waitFor("the run", [&] { return verdict() == QStringLiteral("PASS"); }));
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));
    const QString seconds = form().PerformanceEdit->text();
    EXPECT_EQ(verdict(), QStringLiteral("FAILED"));
    EXPECT_FALSE(seconds.isEmpty());
    EXPECT_TRUE(staysAway(
        [&] {
            return verdict() != QStringLiteral("FAILED") ||
                   form().PerformanceEdit->text() != seconds;
        },
        1500))
        << verdict().toStdString();

    typeInto(form().WaitTimeEdit, QStringLiteral("3"));
    bench.insert(0);
    ASSERT_TRUE(waitForStatus(QStringLiteral("2 Sec")));
    EXPECT_EQ(verdict(), QString());
    EXPECT_EQ(form().PerformanceEdit->text(), QString());
}

// Picking the one reader again is how the operator goes on after a failed power-up.
TEST_F(OperatorRoad, PickingTheSameReaderAgainAfterAFailedPowerUpTestsTheNextCard) {
    // An answer to reset that is none: the service refuses the connection.
    bench.insert(0, {"--atr", "FF FF"});
    openWindow();
    pickEntry(0);
    ASSERT_TRUE(waitForStatus(kPowerUpFailed));
    EXPECT_EQ(log(), QStringLiteral("XBR_PCSC_SCARDCONNECT_ERR"));
    EXPECT_EQ(verdict(), QStringLiteral("FAILED"));
    bench.remove(0);

    // The new choice shows no verdict of the card before it.
    pickEntry(0);
    ASSERT_TRUE(waitForStatus(kInsertCard));
    EXPECT_EQ(verdict(), QString());
    EXPECT_TRUE(staysAway([&] { return !verdict().isEmpty(); }, 600));
    bench.insert(0);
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
    // A name confirmed by hand in a folder that is gone since: the automatic save goes
    // there. With nothing to save yet, the confirmation wrote nothing.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("gone")));
    const QString gone = QDir(folder()).filePath(QStringLiteral("gone/TestResult_0001.log"));
    saveByHand(gone);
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
// The reload rewrites the trace, as the window always has (a runner continues it instead).
TEST_F(OperatorRoad, TheChosenOfTwoLookAlikeReadersIsChosenAgainAfterAReload) {
    const QString trace = QDir(folder()).filePath(QStringLiteral("PcScLog.txt"));
    ASSERT_TRUE(QFile(trace).open(QIODevice::WriteOnly));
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
    EXPECT_TRUE(fileContent(trace).startsWith("LoadLibrary WINSCARD.DLL Success\r\n"));
    click(form().ReloadBitBtn);
    EXPECT_EQ(status(), kInsertCard);
    EXPECT_EQ(list->toolTip(), QStringLiteral("Acme KVR480 00 00"));
    const QByteArray traced = fileContent(trace);
    EXPECT_TRUE(traced.startsWith("LoadLibrary WINSCARD.DLL Success\r\n"));
    EXPECT_EQ(traced.count("LoadLibrary WINSCARD.DLL Success"), 1) << traced.toStdString();
    EXPECT_FALSE(traced.contains("CloseLibrary_WIN Enter")) << traced.toStdString();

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
// log is saved; a Reload too early keeps the window, and after the service is back,
// Reload reconnects and the next card's log holds nothing of the old connection.
TEST_F(OperatorRoad, ALostServiceIsShownTheLogSavedAndReloadReconnects) {
    startWithAutoSave();
    const QString cardsLog = passGoodCard();

    bench.stop();
    ASSERT_TRUE(waitForStatus(kServiceLost));
    EXPECT_EQ(fileContent(ResultFile(1)),
              asResultFile(cardsLog + QStringLiteral("\nXBR_PCSC_SCARDLISTREADERS_ERR")));
    pickEntry(0);
    EXPECT_EQ(status(), kServiceLost);

    // A Reload before the service is back is no start-up: the window, with its settings,
    // stays and says so, without a box. (Before, the program ended here with status 1.)
    const BoxAnswerer boxes;
    click(form().ReloadBitBtn);
    EXPECT_EQ(status(), kServiceNotBack);
    EXPECT_TRUE(form().isVisible());
    EXPECT_TRUE(form().AutoSaveCheckBox->isChecked());
    EXPECT_EQ(form().ReaderComboBox->count(), 0);

    bench.restart();
    bench.insert(0);
    click(form().ReloadBitBtn);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    // The old context died with the service: nothing is said of it.
    EXPECT_EQ(boxes.texts(), QStringList());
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
    QStringList statuses;
    QObject::connect(form().TestResultEdit, &QLineEdit::textChanged, form().TestResultEdit,
                     [&](const QString& text) { verdicts.append(text); });
    QObject::connect(form().DecTimeEdit, &QLineEdit::textChanged, form().DecTimeEdit,
                     [&](const QString& text) { rows.append(text); });
    QObject::connect(form().CurrentStateEdit, &QLineEdit::textChanged, form().CurrentStateEdit,
                     [&](const QString& text) { statuses.append(text); });
    pickEntry(0);
    bench.insert(0);
    ASSERT_TRUE(
        waitFor("the second run", [&] { return verdicts.count(QStringLiteral("PASS")) >= 2; }));
    EXPECT_EQ(verdicts.mid(0, 5), (QStringList{"FAILED", "PASS", "", "FAILED", "PASS"}));
    EXPECT_EQ(rows.mid(0, 2), (QStringList{"0 Sec", ""}));
    // Reload by hand as well: the card still in is tested again. Neither reload ever says
    // the card is missing; only the pick of the empty reader did.
    click(form().ReloadBitBtn);
    ASSERT_TRUE(
        waitFor("the third run", [&] { return verdicts.count(QStringLiteral("PASS")) >= 3; }));
    EXPECT_EQ(statuses.count(kInsertCard), 1) << statuses.join(u'|').toStdString();
}

// TestSession.csv in the working folder, a list of fields for each line after the header;
// the header must be the first line.
// Where a record line names its result file; the card's facts follow it.
constexpr qsizetype kResultFileColumn = 9;

std::vector<QStringList> RecordedCards() {
    QFile file(QStringLiteral("TestSession.csv"));
    const QList<QByteArray> lines =
        file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    std::vector<QStringList> cards;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).chopped(lines[i].endsWith('\r') ? 1 : 0);
        if (i == 0) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("Time,Reader,ATR,Verdict,")))
                << line.toStdString();
        } else if (!line.isEmpty()) {
            cards.push_back(line.split(u','));
        }
    }
    return cards;
}

// The ATR line of a card's log, as the record writes it, and the commands the log shows.
QString AtrOf(const QString& cardsLog) {
    return cardsLog.section(u'\n', 1, 1).trimmed();
}
QString CommandsOf(const QString& cardsLog) {
    return QString::number(cardsLog.count(QStringLiteral("Send Data: ")));
}

// A card pulled in the middle of its script, then a good card: each has its line with its
// verdict as it was shown, and each save of its log a SAVED line after it.
TEST_F(OperatorRoad, TheSessionRecordHoldsEveryCardAndEverySave) {
    startWithAutoSave();
    bench.insert(0, {"--leave-after", "6"});
    ASSERT_TRUE(waitFor("the first card's file", [&] { return QFile::exists(ResultFile(1)); }));
    const QString failedLog = QString::fromLatin1(fileContent(ResultFile(1))).replace("\r\n", "\n");
    ASSERT_TRUE(waitForStatus(kDetecting));
    const QString passedLog = passGoodCard();
    const QString passedSeconds = form().PerformanceEdit->text();
    takeOutAndFindSaved(passedLog, 2);

    const std::vector<QStringList> cards = RecordedCards();
    ASSERT_EQ(cards.size(), 4U);
    const QString reader = QStringLiteral("Acme KVR480 00 00");
    // Time, then the columns up to the result file.
    EXPECT_EQ(cards[0].mid(1, kResultFileColumn),
              (QStringList{reader, AtrOf(failedLog), "FAILED", cards[0][4], CommandsOf(failedLog),
                           "XBR_PCSC_SCARDTRANSMIT_ERR", "UpdateRec", "0", ""}));
    EXPECT_FALSE(cards[0][4].isEmpty()) << "one round passed before the card left";
    EXPECT_EQ(cards[1].mid(0, 4), cards[0].mid(0, 3) + QStringList{"SAVED"});
    EXPECT_EQ(cards[1][kResultFileColumn], ResultFile(1));
    EXPECT_EQ(cards[2].mid(1, kResultFileColumn),
              (QStringList{reader, AtrOf(passedLog), "PASS", passedSeconds, CommandsOf(passedLog),
                           "", "", "0", ""}));
    EXPECT_EQ(cards[3].mid(0, 4), cards[2].mid(0, 3) + QStringList{"SAVED"});
    EXPECT_EQ(cards[3][kResultFileColumn], ResultFile(2));
    const QDateTime time = QDateTime::fromString(cards[2][0], Qt::ISODate);
    EXPECT_TRUE(time.isValid()) << cards[2][0].toStdString();
    EXPECT_LE(std::abs(time.secsTo(QDateTime::currentDateTime())), 120);
}

TEST_F(OperatorRoad, WithoutAutoSaveTheCardIsRecordedAndNoFileNamed) {
    openWindow();
    pickEntry(0);
    const QString cardsLog = passGoodCard();
    const std::vector<QStringList> cards = RecordedCards();
    ASSERT_EQ(cards.size(), 1U);
    EXPECT_EQ(cards[0][3], QStringLiteral("PASS"));
    EXPECT_EQ(cards[0][5], CommandsOf(cardsLog));
    EXPECT_EQ(cards[0][kResultFileColumn], QString());
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));
    EXPECT_EQ(RecordedCards().size(), 1U);
    EXPECT_FALSE(QFile::exists(ResultFile(1)));
}

// A folder where the record goes: the operator is told once, over the window, and the
// cards go on being tested and saved.
// A card that is only slow: the status line says what the window waits for while it
// waits, then goes back to the test; the card passes and its log and file are those of any
// good card.
TEST_F(OperatorRoad, ASlowCardIsWaitedForOnTheStatusLineAndPassesAsAnyGoodCard) {
    startWithAutoSave();
    QStringList statuses;
    QObject::connect(form().CurrentStateEdit, &QLineEdit::textChanged, form().CurrentStateEdit,
                     [&](const QString& text) { statuses.append(text); });
    bench.insert(0, {"--slow-command", "5=1000"});
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    const qsizetype waited = statuses.indexOf(kAwaitingAnswer);
    ASSERT_GE(waited, 1) << statuses.join(u'|').toStdString();
    EXPECT_EQ(statuses[waited - 1], kTesting);
    EXPECT_EQ(statuses.value(waited + 1), kTesting);
    const QString cardsLog = log();
    EXPECT_EQ(cardsLog.count(QStringLiteral("Send Data: ")), 10);
    EXPECT_EQ(cardsLog.count(QStringLiteral("Receive Data: ")), 10);
    EXPECT_EQ(cardsLog.count(u'\n'), 21);
    takeOutAndFindSaved(cardsLog, 1);
}

// With Auto Save, closing the window drops no tested card's log: a passed card still in
// the reader is saved as its removal would have saved it, and its SAVED line follows.
TEST_F(OperatorRoad, ClosingTheWindowSavesThePassedCardStillIn) {
    startWithAutoSave();
    const QString cardsLog = passGoodCard();
    form().close();
    EXPECT_EQ(fileContent(ResultFile(1)), asResultFile(cardsLog));
    const std::vector<QStringList> cards = RecordedCards();
    ASSERT_EQ(cards.size(), 2U);
    EXPECT_EQ(cards[0][3], QStringLiteral("PASS"));
    EXPECT_EQ(cards[1].mid(0, 4), cards[0].mid(0, 3) + QStringList{"SAVED"});
    EXPECT_EQ(cards[1][kResultFileColumn], ResultFile(1));
}

// A card whose power-up failed is a tested card: its log, the failure's name, is saved
// before Reload or a new pick of the reader drops it, with its SAVED line.
TEST_F(OperatorRoad, AutoSaveKeepsTheLogOfACardWhosePowerUpFailed) {
    // An answer to reset that is none: the service refuses the connection.
    bench.insert(0, {"--atr", "FF FF"});
    startWithAutoSave();
    const QByteArray failure = asResultFile(QStringLiteral("XBR_PCSC_SCARDCONNECT_ERR"));
    ASSERT_TRUE(waitForStatus(kPowerUpFailed));
    click(form().ReloadBitBtn);
    EXPECT_EQ(fileContent(ResultFile(1)), failure);
    // The reload chose the reader again, and the card still in fails again.
    ASSERT_TRUE(waitForStatus(kPowerUpFailed));
    pickEntry(0);
    EXPECT_EQ(fileContent(ResultFile(2)), failure);
    const std::vector<QStringList> cards = RecordedCards();
    ASSERT_GE(cards.size(), 4U);
    for (const std::size_t line : {0U, 2U}) {
        EXPECT_EQ(cards[line][3], QStringLiteral("FAILED"));
        EXPECT_EQ(cards[line + 1][3], QStringLiteral("SAVED"));
    }
}

TEST_F(OperatorRoad, ARecordThatCannotBeWrittenIsNoticedOnceAndTheCardsGoOn) {
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("TestSession.csv")));
    startWithAutoSave();
    const auto notices = [&] {
        QStringList texts;
        for (QMessageBox* box : form().findChildren<QMessageBox*>(QStringLiteral("Notice"))) {
            if (box->isVisible()) texts.append(box->text());
        }
        return texts;
    };
    takeOutAndFindSaved(passGoodCard(), 1);
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices()[0].startsWith(QStringLiteral("Session record NOT written: ") +
                                        QDir(folder()).filePath(QStringLiteral("TestSession.csv")) +
                                        QStringLiteral(" (")))
        << notices()[0].toStdString();
    // Left open: the next card is tested and saved all the same, and told of no more.
    const QString secondLog = passGoodCard();
    EXPECT_FALSE(secondLog.contains(QStringLiteral("Session record"))) << secondLog.toStdString();
    takeOutAndFindSaved(secondLog, 2);
    EXPECT_EQ(notices().size(), 1);
}

// A record that a person edited by hand (a stray quote in its third line, a blank line, no
// line end after its last line): every byte of it stays, and the next card's lines follow
// it, its last line ended first.
TEST_F(OperatorRoad, ARecordEditedByHandKeepsEveryByteAndTheCardsFollowIt) {
    const QByteArray edited = HandEditedRecord("\r\n");
    QFile record(QStringLiteral("TestSession.csv"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly) && record.write(edited) == edited.size());
    record.close();
    startWithAutoSave();
    takeOutAndFindSaved(passGoodCard(), 1);

    const QByteArray now = fileContent(record.fileName());
    ASSERT_TRUE(now.startsWith(edited)) << now.left(edited.size() + 200).toStdString();
    const QStringList added =
        QString::fromUtf8(now.mid(edited.size())).split(QStringLiteral("\r\n"));
    ASSERT_EQ(added.size(), 4) << now.mid(edited.size()).toStdString();
    EXPECT_EQ(added[0], QString());
    EXPECT_EQ(added[1].section(u',', 3, 3), QStringLiteral("PASS")) << added[1].toStdString();
    EXPECT_EQ(added[2].section(u',', 3), QStringLiteral("SAVED,,,,,,") + ResultFile(1));
    EXPECT_EQ(added[3], QString());
}

}  // namespace
}  // namespace qel::e2e

namespace qel::e2e {
namespace {

// The settings file of a test: XDG_CONFIG_HOME points at it while the test runs.
class SettingsFile {
  public:
    explicit SettingsFile(const QByteArray& content)
        : previous_(qgetenv("XDG_CONFIG_HOME")),
          hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        QDir().mkpath(dir_.filePath(QStringLiteral("qelpcsctest")));
        QFile file(dir_.filePath(QStringLiteral("qelpcsctest/settings.ini")));
        if (file.open(QIODevice::WriteOnly)) file.write(content);
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    ~SettingsFile() {
        if (hadPrevious_) {
            qputenv("XDG_CONFIG_HOME", previous_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    QString folder() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// The window started with Verdict=strict, as the program's start-up hands the setting on.
TEST_F(OperatorRoad, AStrictSettingFailsACardAtItsFirstWrongStatusWord) {
    const SettingsFile settings("[General]\nVerdict=strict\n");
    const qel::LoadedSettings setting = qel::LoadSettings();
    ASSERT_TRUE(setting.problems.empty()) << setting.problems.front().words.toStdString();
    bench.insert(0, {"--status", "A4=6A82"});
    openWindow();
    form().controller()->setVerdictMode(setting.settings.verdictMode);
    tick(form().AutoSaveCheckBox);
    pickEntry(0);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("FAILED"));
    const QStringList lines = log().split(u'\n');
    ASSERT_EQ(lines.size(), 5) << log().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ATR:"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Send Data: 00 A4 03 00 ")));
    EXPECT_EQ(lines[3], QStringLiteral("Receive Data: 6A 82 "));
    EXPECT_EQ(lines[4], QStringLiteral("Check failed: expected 90 00 or 61 xx"));
    const QString cardsLog = log();
    takeOutAndFindSaved(cardsLog, 1);
}

// Auto Reload would power the card up and send it the PIN again, until it is blocked.
TEST_F(OperatorRoad, ACardThatRefusedThePinWaitsForRemovalThroughAutoReload) {
    QTemporaryDir pinFolder;
    const QString pinFile = pinFolder.filePath(QStringLiteral("pin"));
    std::ofstream(pinFile.toStdString()) << "87654321\n";
    const QString cardLog = QString::fromStdString((bench.dir() / "card0.log").string());
    const auto verifies = [&] {
        const QString text = QString::fromLocal8Bit(fileContent(cardLog));
        return text.mid(text.lastIndexOf(QStringLiteral("=== vbench insert:")))
            .count(QStringLiteral("> 00 20 "));
    };
    bench.insert(0, {"-v", "--pin-file", pinFile.toStdString()});
    openWindow();
    tick(form().AutoConnectCheckBox);
    typeInto(form().AutoConnectWaitTimeEdit, QStringLiteral("2"));
    pickEntry(0);
    ASSERT_TRUE(waitForStatus(kPinRefused));
    EXPECT_EQ(verdict(), QStringLiteral("PASS")) << "transport: the PIN is a note, no verdict";
    // With the countdown before it, twenty seconds in which Auto Reload every 2 s would have
    // sent the PIN ten times over.
    EXPECT_TRUE(staysAway([&] { return verifies() > 1 || status() != kPinRefused; }, 18000))
        << status().toStdString();
    EXPECT_EQ(verifies(), 1);
    // Nor does the operator's Reload: the card found again is the one that refused.
    click(form().ReloadBitBtn);
    ASSERT_TRUE(waitForStatus(kPinRefused));
    EXPECT_TRUE(staysAway([&] { return verifies() > 1 || status() != kPinRefused; }, 3000))
        << status().toStdString();

    // Since the Reload the window waits for a card, as after any Reload.
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kInsertCard));
    bench.insert(0);
    ASSERT_TRUE(waitForStatus(kRemoveCard)) << "the next card is tested as ever";
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
}

}  // namespace
}  // namespace qel::e2e
