// The runner and the window on the same card roads write the same result file, byte for
// byte: the runner first, as a process, then the window in this process, driven by the
// operator's clicks, with the card inserted the same way. In the default verdict mode both
// still write what the runner wrote before the verdict modes came (earlier_outputs).
#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "RunnerOnBench.h"
#include "WindowOnBench.h"

namespace qel::e2e {
namespace {

QByteArray Earlier(const char* name) {
    const QByteArray content =
        FileContent(QDir(QStringLiteral(QEL_EARLIER_OUTPUTS)).filePath(QLatin1String(name)));
    EXPECT_FALSE(content.isEmpty()) << name;
    return content;
}

// The measured numbers of the runner's text output, which no two runs share.
QString WithoutMeasures(const QString& text) {
    QString masked = text;
    return masked.replace(QRegularExpression(QStringLiteral(" +[0-9]+\\.[0-9]+")),
                          QStringLiteral(" #"));
}

class RunnerAndWindow : public WindowOnBench {
  protected:
    // The card answers `leaveAfter` commands, then leaves by itself.
    // With `earlier`, the file must also be the one the earlier runner wrote.
    void expectSameFile(const char* leaveAfter, int exitStatus, const QByteArray& earlier = {}) {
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
        if (!earlier.isEmpty()) {
            EXPECT_EQ(byRunner, earlier);
            EXPECT_EQ(WithoutMeasures(runner.out()),
                      QString::fromUtf8(Earlier("good_card_text.out")));
        }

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
    expectSameFile("10", 0, Earlier("good_card_result.log"));
}

// The JSON line keeps every key it had, with its value; the card's facts come beside them.
TEST_F(RunnerAndWindow, TheRunnersJsonKeepsEveryEarlierKeyOfAPassedCard) {
    QTemporaryDir runnerFolder;
    ASSERT_TRUE(runnerFolder.isValid());
    bench.insert(0, {"--leave-after", "10"});
    RunnerProcess runner({"--cards", "1", "--countdown", "1", "--json"}, runnerFolder.path());
    ASSERT_EQ(runner.finish(), 0) << runner.err().toStdString();
    const QJsonObject now = QJsonDocument::fromJson(runner.outLines().value(0).toUtf8()).object();
    const QJsonObject earlier = QJsonDocument::fromJson(Earlier("good_card.json")).object();
    ASSERT_FALSE(earlier.isEmpty());
    for (auto key = earlier.begin(); key != earlier.end(); ++key) {
        SCOPED_TRACE(key.key().toStdString());
        ASSERT_TRUE(now.contains(key.key())) << runner.out().toStdString();
        if (key.key() == u"seconds" || key.key() == u"secondsText" || key.key() == u"time") {
            EXPECT_EQ(now.value(key.key()).type(), key.value().type());
        } else {
            EXPECT_EQ(now.value(key.key()), key.value());
        }
    }
    EXPECT_EQ(now.value(QStringLiteral("verdictMode")).toString(), QStringLiteral("transport"));
}

// The card leaves in the middle of the record rounds: FAILED.
TEST_F(RunnerAndWindow, WriteTheSameFileForACardThatLeavesMidScript) {
    expectSameFile("6", 3);
}

}  // namespace
}  // namespace qel::e2e
