// Stop requests that reach the window while a card is being tested: Reload and a signal
// during a non-stop run, and a signal or the close button while the card does not answer.
#include <signal.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "WindowOnBench.h"
#include "control/TestController.h"
#include "signals/ShutdownSignals.h"

namespace qel::e2e {
namespace {

const QString kClosingWhenTheCardAnswers =
    QStringLiteral("Closing when the card answers or is taken out (a second Ctrl+C ends at once).");

class StopRoad : public WindowOnBench {
  protected:
    // The log of a card that went silent in its script went to the first result file as the
    // window closed, and its SAVED line follows the card's.
    void ExpectSavedMuteCard() {
        const QByteArray saved = fileContent(path("TestResult_0001.log"));
        EXPECT_TRUE(saved.startsWith("ATR:\r\n")) << saved.toStdString();
        EXPECT_TRUE(saved.endsWith("XBR_PCSC_SCARDTRANSMIT_ERR\r\n")) << saved.toStdString();
        const QStringList lines =
            QString::fromUtf8(fileContent(path("TestSession.csv"))).split(QStringLiteral("\r\n"));
        ASSERT_GE(lines.size(), 3);
        EXPECT_TRUE(lines[2].contains(QStringLiteral(",SAVED,"))) << lines[2].toStdString();
    }
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }
    // Auto Save and Loop Non Stop ticked, the first reader picked, a good card in, and the
    // run going on round after round.
    void startNonStopRun() {
        openWindow();
        tick(form().AutoSaveCheckBox);
        tick(form().TestLoopCheckBox);
        pickEntry(0);
        bench.insert(0);
        ASSERT_TRUE(
            waitFor("the first passed round", [&] { return verdict() == QStringLiteral("PASS"); }));
    }
};

// Reload during a non-stop run acts at once, not when the card is pulled: the card is
// finished PASS as its rounds had it, recorded and saved, and the reload goes on.
TEST_F(StopRoad, ReloadDuringANonStopRunFinishesTheCardAtOnce) {
    startNonStopRun();
    click(form().ReloadBitBtn);
    ASSERT_TRUE(waitFor("the card's record line", [&] { return recordCards().size() >= 1; }));
    EXPECT_TRUE(recordCards()[0].contains(QStringLiteral(",PASS,")))
        << recordCards()[0].toStdString();
    const QByteArray saved = fileContent(path("TestResult_0001.log"));
    EXPECT_TRUE(saved.contains("Receive Data: ")) << saved.left(300).toStdString();
    // The reload chose the reader again, and its card, still in, is tested anew.
    EXPECT_TRUE(
        waitFor("the card tested again", [&] { return verdict() == QStringLiteral("PASS"); }));
}

// A long non-stop run keeps the window's log short, emptying it past 256 lines, and its
// result file says what it holds: the card's opening (its ATR and the commands before the
// rounds), one line that counts the lines of the rounds not kept, then the last stretch.
TEST_F(StopRoad, ALongNonStopRunsFileKeepsTheCardsOpeningAndCountsWhatItDropped) {
    startNonStopRun();
    const QStringList opening = log().split(u'\n').mid(0, 10);
    ASSERT_EQ(opening.size(), 10);
    ASSERT_EQ(opening[0], QStringLiteral("ATR:"));
    int most = 0;
    ASSERT_TRUE(waitFor("the window's log emptied", [&] {
        const int lines = static_cast<int>(log().count(u'\n')) + 1;
        most = std::max(most, lines);
        return lines < most;
    }));
    EXPECT_LE(most, 256 + 4);
    click(form().ReloadBitBtn);
    ASSERT_TRUE(
        waitFor("the card's file", [&] { return QFile::exists(path("TestResult_0001.log")); }));

    QStringList file = QString::fromLatin1(fileContent(path("TestResult_0001.log"))).split("\r\n");
    ASSERT_EQ(file.takeLast(), QString());
    ASSERT_GT(file.size(), 11);
    EXPECT_EQ(file.mid(0, 10), opening);
    const QRegularExpressionMatch marker =
        QRegularExpression(
            QStringLiteral("^\\.\\.\\. (\\d+) lines of rounds 1 to (\\d+) not kept \\.\\.\\.$"))
            .match(file[10]);
    ASSERT_TRUE(marker.hasMatch()) << file[10].toStdString();
    const int dropped = marker.captured(1).toInt();
    const int rounds = marker.captured(2).toInt();
    // Each round of a good card is two commands and their answers.
    EXPECT_GE(rounds, 60);
    EXPECT_EQ(dropped, 4 * rounds);
    const QStringList last = file.mid(11);
    EXPECT_TRUE(last[0].startsWith(QStringLiteral("Send Data: "))) << last[0].toStdString();
    EXPECT_EQ(last.size() % 4, 0);
    EXPECT_LE(last.size(), 256 + 4);
}

// SIGTERM during a non-stop run closes the window after the exchange in progress, with the
// card recorded and saved as on Reload.
TEST_F(StopRoad, SigtermDuringANonStopRunClosesAfterTheExchangeInProgress) {
    ShutdownSignals shutdown;
    startNonStopRun();
    QObject::connect(&shutdown, &ShutdownSignals::received, &form(), [this] { form().close(); });
    QSignalSpy received(&shutdown, &ShutdownSignals::received);
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(received.wait(5000));
    EXPECT_FALSE(form().isVisible());
    ASSERT_EQ(recordCards().size(), 1);
    EXPECT_TRUE(recordCards()[0].contains(QStringLiteral(",PASS,")));
    EXPECT_TRUE(fileContent(path("TestResult_0001.log")).contains("Receive Data: "));
}

// A card that stops answering holds the window until it answers or is pulled. A signal
// then says so on the status line; the window closes once the card is out.
TEST_F(StopRoad, SigtermWhileTheCardIsMuteSaysTheWindowClosesWhenTheCardAnswers) {
    ShutdownSignals shutdown;
    openWindow();
    tick(form().AutoSaveCheckBox);
    form().controller()->setStopBehaviour(ServiceGate::OnStop::WaitForCall,
                                          ShutdownSignals::pendingFd());
    QObject::connect(&shutdown, &ShutdownSignals::received, &form(), [this] { form().close(); });
    QSignalSpy received(&shutdown, &ShutdownSignals::received);

    // The window's thread is held by the card from here; only another thread acts now.
    std::atomic<bool> signalled{false};
    std::thread operatorHands([&] {
        // The card goes quiet at the window's sixth command and says so in its log.
        const QString cardLog = QString::fromStdString((bench.dir() / "card0.log").string());
        for (int i = 0; i < 400 && !fileContent(cardLog).contains("silent from now on"); ++i) {
            QThread::msleep(50);
        }
        ::kill(::getpid(), SIGTERM);
        signalled = true;
        // What the window shows cannot be read from here while its thread waits; the wait
        // sees the signal at once.
        QThread::msleep(500);
        bench.remove(0);
    });
    pickEntry(0);
    bench.insert(0, {"--mute-after", "5", "--verbose"});
    const bool closed = received.wait(20000);
    operatorHands.join();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(status(), kClosingWhenTheCardAnswers);
    EXPECT_FALSE(form().isVisible());
    ASSERT_EQ(recordCards().size(), 1);
    EXPECT_TRUE(recordCards()[0].contains(QStringLiteral(",FAILED,")));
    // Closing saved the card's log, as a Reload would have.
    ExpectSavedMuteCard();
}

// The same card, and the operator meanwhile: the window shows the log up to the command
// that waits and says that it waits; the close button says what a signal says, and the
// window closes once the card is pulled, its log saved. The operator's reads and the close
// reach the window's thread only as queued calls, as the window system's events do.
TEST_F(StopRoad, AMuteCardShowsWhatTheWindowWaitsForAndTheCloseButtonIsHeard) {
    openWindow();
    tick(form().AutoSaveCheckBox);
    // Five rounds: ten commands answered, then the card goes silent in the fourth.
    typeInto(form().TestLoopEdit, QStringLiteral("5"));
    struct Seen {
        QString status;
        QString log;
    };
    const auto look = [this] {
        auto seen = std::make_shared<std::promise<Seen>>();
        QMetaObject::invokeMethod(
            &form(),
            [this, seen] {
                seen->set_value({status(), log()});
            },
            Qt::QueuedConnection);
        return seen->get_future();
    };
    std::optional<Seen> waiting;
    std::optional<Seen> closing;
    std::thread operatorHands([&] {
        const QString cardLog = QString::fromStdString((bench.dir() / "card0.log").string());
        for (int i = 0; i < 400 && !fileContent(cardLog).contains("silent from now on"); ++i) {
            QThread::msleep(50);
        }
        // A look now and then, as the operator's eye: the first after the gate's first
        // notice that the card is silent.
        QThread::msleep(2 * ServiceGate::kHangTick.count());
        auto first = look();
        if (first.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            waiting = first.get();
            QMetaObject::invokeMethod(
                &form(), [this] { form().close(); }, Qt::QueuedConnection);
            auto second = look();
            if (second.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
                closing = second.get();
            }
        }
        bench.remove(0);
    });
    pickEntry(0);
    bench.insert(0, {"--mute-after", "10", "--verbose"});
    const bool closed = waitFor("the window closed", [&] { return !form().isVisible(); });
    operatorHands.join();
    ASSERT_TRUE(waiting) << "the window's thread heard nothing while the card was silent";
    EXPECT_EQ(waiting->status,
              QStringLiteral("Waiting for the card to answer (take it out to give up) ......."));
    EXPECT_TRUE(waiting->log.startsWith(QStringLiteral("ATR:\n"))) << waiting->log.toStdString();
    EXPECT_EQ(waiting->log.count(QStringLiteral("Send Data: ")), 10) << waiting->log.toStdString();
    EXPECT_EQ(waiting->log.count(QStringLiteral("Receive Data: ")), 10);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->status, kClosingWhenTheCardAnswers);
    EXPECT_TRUE(closed);
    ASSERT_EQ(recordCards().size(), 1);
    EXPECT_TRUE(recordCards()[0].contains(QStringLiteral(",FAILED,")));
    ExpectSavedMuteCard();
}

}  // namespace
}  // namespace qel::e2e
