// The runner and the window on the same card roads write the same result file, byte for
// byte: the runner first, as a process, then the window in this process, driven by the
// operator's clicks, with the card inserted the same way.
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>

#include "RunnerOnBench.h"
#include "WindowOnBench.h"

namespace qel::e2e {
namespace {

class RunnerAndWindow : public WindowOnBench {
  protected:
    // The card answers `leaveAfter` commands, then leaves by itself.
    void expectSameFile(const char* leaveAfter, int exitStatus) {
        QTemporaryDir runnerFolder;
        ASSERT_TRUE(runnerFolder.isValid());
        bench.insert(0, {"--leave-after", leaveAfter});
        RunnerProcess runner({"--cards", "1", "--countdown", "1"}, runnerFolder.path());
        EXPECT_EQ(runner.finish(), exitStatus) << runner.err().toStdString();
        const QByteArray byRunner =
            FileContent(QDir(runnerFolder.path()).filePath(QStringLiteral("TestResult_0001.log")));
        ASSERT_FALSE(byRunner.isEmpty())
            << runner.out().toStdString() << runner.err().toStdString();
        const QStringList cards = CardLines(runner.outLines());
        ASSERT_EQ(cards.size(), 1) << runner.out().toStdString();
        EXPECT_TRUE(cards[0].contains(QStringLiteral("  TestResult_0001.log")))
            << cards[0].toStdString();

        // The window, for the same card, in the test's own folder.
        const QString windowFile = QDir(folder()).filePath(QStringLiteral("TestResult_0001.log"));
        openWindow();
        tick(form().AutoSaveCheckBox);
        pickEntry(0);
        bench.insert(0, {"--leave-after", leaveAfter});
        ASSERT_TRUE(waitFor("the window's result file",
                            [&] { return !fileContent(windowFile).isEmpty(); }));
        EXPECT_EQ(fileContent(windowFile), byRunner);
    }
};

// Every command answered, then the card leaves: PASS, and the removal saves it.
TEST_F(RunnerAndWindow, WriteTheSameFileForAPassedCard) {
    expectSameFile("10", 0);
}

// The card leaves in the middle of the record rounds: FAILED.
TEST_F(RunnerAndWindow, WriteTheSameFileForACardThatLeavesMidScript) {
    expectSameFile("6", 3);
}

}  // namespace
}  // namespace qel::e2e
