// Stop requests that reach the window while a card is being tested: Reload and a signal
// during a non-stop run, and a signal while the card does not answer at all.
#include <signal.h>

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "WindowOnBench.h"
#include "control/TestController.h"
#include "signals/ShutdownSignals.h"

namespace qel::e2e {
namespace {

class StopRoad : public WindowOnBench {
  protected:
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
    EXPECT_EQ(status(), QStringLiteral("Closing when the card answers or is taken out (a second "
                                       "Ctrl+C ends at once)."));
    EXPECT_FALSE(form().isVisible());
    ASSERT_EQ(recordCards().size(), 1);
    EXPECT_TRUE(recordCards()[0].contains(QStringLiteral(",FAILED,")));
}

}  // namespace
}  // namespace qel::e2e
