#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "EngineFixture.h"
#include "engine/OperatorError.h"
#include "results/ResultFiles.h"

namespace {

using qel::FreeResultFileName;

class ResultFiles : public EngineTest {
  protected:
    static void Touch(const QString& name) { WriteFile(name, "old"); }
};

TEST_F(ResultFiles, ATakenNameMovesToTheLowestFreeNumberFromTwo) {
    QDir().mkdir(QStringLiteral("runs"));
    // Names held by something other than a result file are taken all the same.
    QDir().mkdir(QStringLiteral("runs/TestResult_0005.log"));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("nowhere/x.log"), QStringLiteral("runs/TestResult_0006.log")));
    ASSERT_TRUE(QFile::link(QStringLiteral("TestResult_0001.log"),
                            QStringLiteral("runs/TestResult_0007.log")));
    const struct {
        const char* name;
        QStringList existing;
        const char* expected;
    } cases[] = {
        {"TestResult_0001.log", {}, "TestResult_0001.log"},
        {"TestResult_0001.log", {"TestResult_0001.log"}, "TestResult_0002.log"},
        {"TestResult_0001.log",
         {"TestResult_0001.log", "TestResult_0002.log", "TestResult_0004.log"},
         "TestResult_0003.log"},
        {"runs/TestResult_0001.log", {"runs/TestResult_0001.log"}, "runs/TestResult_0002.log"},
        {"runs/TestResult_0004.log",
         {"runs/TestResult_0002.log", "runs/TestResult_0003.log", "runs/TestResult_0004.log"},
         "runs/TestResult_0008.log"},
        {"runs/TestResult_0005.log", {}, "runs/TestResult_0002.log"},
        {"runs/TestResult_0006.log", {}, "runs/TestResult_0002.log"},
        // A name of another form, long or short, takes the candidate beside it in its folder.
        {"runs/results-for-today.txt", {"runs/results-for-today.txt"}, "runs/TestResult_0002.log"},
        // A short name has none to give: the candidate goes beside it in its folder.
        {"a.log", {"a.log"}, "TestResult_0002.log"},
        {"runs/a.log", {"runs/a.log"}, "runs/TestResult_0002.log"},
        {"notes.txt", {}, "notes.txt"},
        {"runs/my-TestResult_0001.log",
         {"runs/my-TestResult_0001.log"},
         "runs/my-TestResult_0002.log"},
    };
    for (const auto& c : cases) {
        for (const QString& name : c.existing) Touch(name);
        EXPECT_EQ(FreeResultFileName(QString::fromLatin1(c.name)), QString::fromLatin1(c.expected))
            << c.name;
        for (const QString& name : c.existing) QFile::remove(name);
    }
}

TEST_F(ResultFiles, WhenEveryNumberIsTakenThereIsNoName) {
    Touch(QStringLiteral("TestResult_0001.log"));
    for (int number = qel::kFirstCandidateNumber; number < qel::kLastCandidateNumber; ++number) {
        Touch(qel::CandidateResultName(number));
    }
    EXPECT_EQ(FreeResultFileName(QStringLiteral("TestResult_0001.log")),
              QStringLiteral("TestResult_9998.log"));
    Touch(QStringLiteral("TestResult_9998.log"));
    EXPECT_EQ(FreeResultFileName(QStringLiteral("TestResult_0001.log")), std::nullopt);
    Touch(QStringLiteral("x.log"));
    EXPECT_EQ(FreeResultFileName(QStringLiteral("x.log")), std::nullopt);
}

TEST_F(ResultFiles, WritesEveryLineWithCrLfAndAnEmptyLogAsNoBytes) {
    qel::WriteResultFile(QStringLiteral("out.log"), {"ATR:", "3B 00 ", ""});
    EXPECT_EQ(ReadFile(QStringLiteral("out.log")), QByteArray("ATR:\r\n3B 00 \r\n\r\n"));
    qel::WriteResultFile(QStringLiteral("out.log"), {});
    EXPECT_TRUE(QFile::exists(QStringLiteral("out.log")));
    EXPECT_EQ(ReadFile(QStringLiteral("out.log")), QByteArray());
}

TEST_F(ResultFiles, AFileThatCannotBeCreatedRaisesTheOperatorError) {
    try {
        qel::WriteResultFile(QStringLiteral("no/such/folder/r.log"), {"x"});
        FAIL();
    } catch (const qel::OperatorError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot create file no/such/folder/r.log"));
    }
}

TEST_F(ResultFiles, ASaveNeverWritesThroughALink) {
    Touch(QStringLiteral("target.log"));
    ASSERT_TRUE(QFile::link(QStringLiteral("target.log"), QStringLiteral("link.log")));
    ASSERT_TRUE(QFile::link(QStringLiteral("outside.log"), QStringLiteral("dangling.log")));
    for (const char* name : {"link.log", "dangling.log"}) {
        try {
            qel::WriteResultFile(QString::fromLatin1(name), {"x"});
            ADD_FAILURE() << name << " was written";
        } catch (const qel::OperatorError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Cannot create file %1").arg(name));
        }
    }
    EXPECT_EQ(ReadFile(QStringLiteral("target.log")), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("outside.log")));
}

// A file size limit makes every write past it fail after the file was created, as a full
// disk would; the old result file must come through whole.
TEST_F(ResultFiles, AWriteThatFailsRaisesTheErrorAndLeavesTheOldFileWhole) {
    Touch(QStringLiteral("kept.log"));
    const QStringList lines(2000, QStringLiteral("00 B2 01 04 40 31 31 31 31 31 31 31 31 "));
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        qel::WriteResultFile(QStringLiteral("kept.log"), lines);
    } catch (const qel::OperatorError& error) {
        message = error.message();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_EQ(message, QStringLiteral("Failed to Save Stream"));
    EXPECT_EQ(ReadFile(QStringLiteral("kept.log")), QByteArray("old"));
}

TEST_F(ResultFiles, AManualSaveWritesTheConfirmedNameOrTheNextFreeOne) {
    controller().messageLog().appendLine("first");
    Touch(QStringLiteral("TestResult_0001.log"));
    panel_.dialogOpen = true;
    panel_.dialogFileName = folder_.filePath(QStringLiteral("TestResult_0001.log"));
    bool canClose = true;
    controller().SutSaveDialogCanClose(canClose);
    EXPECT_TRUE(canClose);
    panel_.dialogOpen = false;
    controller().SutSaveDialogClose();
    EXPECT_EQ(ReadFile(QStringLiteral("TestResult_0001.log")), QByteArray("old"));
    EXPECT_EQ(ReadFile(QStringLiteral("TestResult_0002.log")), QByteArray("first\r\n"));
    // The dialog keeps the path the operator confirmed.
    EXPECT_EQ(panel_.dialogFileName, folder_.filePath(QStringLiteral("TestResult_0001.log")));

    // A name that is free is used as it stands, whatever its form.
    panel_.dialogOpen = true;
    panel_.dialogFileName = QStringLiteral("mine.txt");
    controller().SutSaveDialogCanClose(canClose);
    controller().SutSaveDialogClose();
    EXPECT_EQ(ReadFile(QStringLiteral("mine.txt")), QByteArray("first\r\n"));
}

TEST_F(ResultFiles, ACancelledDialogWritesNothing) {
    controller().messageLog().appendLine("first");
    panel_.dialogFileName = QStringLiteral("earlier.log");
    panel_.dialogOpen = true;
    bool canClose = true;
    controller().SutSaveDialogCanClose(canClose);
    controller().SutSaveDialogClose();
    ASSERT_TRUE(QFile::remove(QStringLiteral("earlier.log")));

    controller().SutSaveDialogClose();  // closed again without a confirmation
    EXPECT_FALSE(QFile::exists(QStringLiteral("earlier.log")));
}

TEST_F(ResultFiles, WithNoFreeNumberTheSaveIsRefusedAndNothingIsOverwritten) {
    for (int number = 1; number <= qel::kLastCandidateNumber; ++number) {
        Touch(qel::CandidateResultName(number));
    }
    controller().messageLog().appendLine("new");
    panel_.dialogOpen = true;
    bool canClose = true;
    controller().SutSaveDialogCanClose(canClose);
    controller().SutSaveDialogClose();
    ASSERT_EQ(panel_.errorReports.size(), 1);
    EXPECT_TRUE(panel_.errorReports[0].startsWith(QStringLiteral("No free result file name")));
    EXPECT_TRUE(canClose);
    for (int number : {1, 2, 9998}) {
        EXPECT_EQ(ReadFile(qel::CandidateResultName(number)), QByteArray("old")) << number;
    }
}

}  // namespace
