#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "EngineFixture.h"
#include "control/OperatorError.h"
#include "results/ResultFiles.h"

namespace {

using qel::FreeResultFileName;
using qel::SaveResultFile;

class ResultFiles : public EngineTest {
  protected:
    static void Touch(const QString& name) { WriteFile(name, "old"); }
    static bool WriteAll(const QString& name, const QByteArray& content) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    // Every name in the working folder, hidden ones too.
    static QStringList EveryName() {
        return QDir::current().entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(ResultFiles, ATakenNameMovesToTheLowestFreeNumberFromOne) {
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
         {"runs/TestResult_0001.log", "runs/TestResult_0002.log", "runs/TestResult_0003.log",
          "runs/TestResult_0004.log"},
         "runs/TestResult_0008.log"},
        // The lowest free number, below the name's own as well.
        {"runs/TestResult_0004.log", {"runs/TestResult_0004.log"}, "runs/TestResult_0001.log"},
        {"runs/TestResult_0005.log", {}, "runs/TestResult_0001.log"},
        {"runs/TestResult_0006.log", {}, "runs/TestResult_0001.log"},
        // A name of another form, long or short, takes the candidate beside it in its folder.
        {"runs/results-for-today.txt", {"runs/results-for-today.txt"}, "runs/TestResult_0001.log"},
        // A short name has none to give: the candidate goes beside it in its folder.
        {"a.log", {"a.log"}, "TestResult_0001.log"},
        {"runs/a.log", {"runs/a.log"}, "runs/TestResult_0001.log"},
        {"notes.txt", {}, "notes.txt"},
        {"runs/my-TestResult_0001.log",
         {"runs/my-TestResult_0001.log"},
         "runs/my-TestResult_0002.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : c.existing) Touch(name);
        EXPECT_EQ(FreeResultFileName(QString::fromLatin1(c.name)), QString::fromLatin1(c.expected));
        for (const QString& name : c.existing) QFile::remove(name);
    }
}

TEST_F(ResultFiles, WhenEveryNumberIsTakenThereIsNoName) {
    for (int number = 1; number <= 9998; ++number) Touch(qel::CandidateResultName(number));
    EXPECT_EQ(FreeResultFileName(QStringLiteral("TestResult_0001.log")),
              QStringLiteral("TestResult_9999.log"));
    Touch(QStringLiteral("TestResult_9999.log"));
    EXPECT_EQ(FreeResultFileName(QStringLiteral("TestResult_0001.log")), std::nullopt);
    Touch(QStringLiteral("x.log"));
    EXPECT_EQ(FreeResultFileName(QStringLiteral("x.log")), std::nullopt);
}

TEST_F(ResultFiles, WritesEveryLineWithCrLfAndAnEmptyLogAsNoBytes) {
    EXPECT_EQ(SaveResultFile(QStringLiteral("out.log"), {"ATR:", "3B 00 ", ""}),
              QStringLiteral("out.log"));
    EXPECT_EQ(ReadFile(QStringLiteral("out.log")), QByteArray("ATR:\r\n3B 00 \r\n\r\n"));
    EXPECT_EQ(SaveResultFile(QStringLiteral("empty.log"), {}), QStringLiteral("empty.log"));
    EXPECT_TRUE(QFile::exists(QStringLiteral("empty.log")));
    EXPECT_EQ(ReadFile(QStringLiteral("empty.log")), QByteArray());
    EXPECT_EQ(EveryName(), (QStringList{"empty.log", "out.log"}));
}

TEST_F(ResultFiles, AFileThatCannotBeCreatedRaisesTheOperatorError) {
    try {
        SaveResultFile(QStringLiteral("no/such/folder/r.log"), {"x"});
        FAIL();
    } catch (const qel::OperatorError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot create file no/such/folder/r.log"));
    }
}

// Whatever holds the name when the file takes it (a file, a folder, a link to a file, a
// dangling link) stays as it is, and the file goes to the next free number beside it.
TEST_F(ResultFiles, ANameHeldByAnythingIsNeitherReplacedNorWrittenThrough) {
    Touch(QStringLiteral("target.log"));
    const struct {
        const char* folder;
        bool (*hold)(const QString& path);
    } holders[] = {
        {"file", [](const QString& path) { return WriteAll(path, "old"); }},
        {"folder", [](const QString& path) { return QDir().mkdir(path); }},
        {"link",
         [](const QString& path) {
             return QFile::link(QDir::current().filePath("target.log"), path);
         }},
        {"dangling",
         [](const QString& path) { return QFile::link(QStringLiteral("/nowhere/x.log"), path); }},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.folder);
        const QString folder = QString::fromLatin1(holder.folder);
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString name = folder + QStringLiteral("/card.log");
        ASSERT_TRUE(holder.hold(name));
        const QFileInfo before(name);
        EXPECT_EQ(SaveResultFile(name, {"new"}), folder + QStringLiteral("/TestResult_0001.log"));
        const QFileInfo after(name);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/TestResult_0001.log")), "new\r\n");
    }
    EXPECT_EQ(ReadFile(QStringLiteral("file/card.log")), QByteArray("old"));
    EXPECT_EQ(ReadFile(QStringLiteral("target.log")), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nowhere/x.log")));
}

// Another program takes the chosen name, and then the next one, between the choice and the
// moment the file takes its name: the save moves on each time and the other files stay.
TEST_F(ResultFiles, ANameTakenAfterItWasChosenMovesTheSaveOn) {
    QDir().mkdir(QStringLiteral("runs"));
    const struct {
        const char* chosen;
        int takenMeanwhile;
        QStringList tried;
    } cases[] = {
        {"TestResult_0002.log",
         2,
         {"TestResult_0002.log", "TestResult_0001.log", "TestResult_0003.log"}},
        // A name of another form that the operator confirmed follows the same rule.
        {"runs/card.txt", 1, {"runs/card.txt", "runs/TestResult_0001.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        QStringList tried;
        const QString written =
            SaveResultFile(QString::fromLatin1(c.chosen), {"mine"}, [&](const QString& name) {
                tried << name;
                if (tried.size() <= c.takenMeanwhile) Touch(name);
            });
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(written, c.tried.last());
        EXPECT_EQ(ReadFile(written), QByteArray("mine\r\n"));
        for (int i = 0; i < c.takenMeanwhile; ++i) {
            EXPECT_EQ(ReadFile(c.tried[i]), QByteArray("old"));
        }
    }
    EXPECT_EQ(EveryName(), (QStringList{"TestResult_0001.log", "TestResult_0002.log",
                                        "TestResult_0003.log", "runs"}));
}

// Each way of taking the name takes a free one and refuses one that anything holds,
// leaving both the holder and the temporary file as they were.
TEST_F(ResultFiles, ClaimingANameTakesOnlyAFreeOne) {
    for (const qel::ClaimWay way : {qel::ClaimWay::Rename, qel::ClaimWay::Link}) {
        const QString folder = way == qel::ClaimWay::Rename ? "rename" : "link";
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString temporary = folder + QStringLiteral("/.t");
        Touch(temporary);
        ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/folder")));
        ASSERT_TRUE(
            QFile::link(QStringLiteral("/nowhere/x.log"), folder + QStringLiteral("/dangling")));
        WriteFile(folder + QStringLiteral("/file"), "theirs");
        for (const char* held : {"folder", "dangling", "file"}) {
            EXPECT_EQ(
                qel::ClaimResultName(temporary, folder + u'/' + QString::fromLatin1(held), way),
                EEXIST)
                << held;
        }
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/file")), QByteArray("theirs"));
        EXPECT_EQ(ReadFile(temporary), QByteArray("old"));
        EXPECT_EQ(qel::ClaimResultName(temporary, folder + QStringLiteral("/free"), way), 0);
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/free")), QByteArray("old"));
        EXPECT_FALSE(QFile::exists(temporary));
    }
}

// A file size limit makes every write past it fail after the file was created, as a full
// disk would: nothing is left behind, and the file that held the name comes through whole.
TEST_F(ResultFiles, AWriteThatFailsRaisesTheErrorAndLeavesNoFileBehind) {
    Touch(QStringLiteral("kept.log"));
    const QStringList lines(2000, QStringLiteral("00 B2 01 04 40 31 31 31 31 31 31 31 31 "));
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QStringList messages;
    for (const char* name : {"kept.log", "new.log"}) {
        try {
            SaveResultFile(QString::fromLatin1(name), lines);
        } catch (const qel::OperatorError& error) {
            messages << error.message();
        }
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("Failed to Save Stream")));
    EXPECT_EQ(ReadFile(QStringLiteral("kept.log")), QByteArray("old"));
    EXPECT_EQ(EveryName(), QStringList{"kept.log"});
}

TEST_F(ResultFiles, AManualSaveWritesTheConfirmedNameOrTheNextFreeOne) {
    controller().messageLog().appendLine("first");
    Touch(QStringLiteral("TestResult_0001.log"));
    panel_.dialogOpen = true;
    panel_.dialogFileName = folder_.filePath(QStringLiteral("TestResult_0001.log"));
    controller().confirmSaveName();
    panel_.dialogOpen = false;
    controller().finishManualSave();
    EXPECT_EQ(ReadFile(QStringLiteral("TestResult_0001.log")), QByteArray("old"));
    EXPECT_EQ(ReadFile(QStringLiteral("TestResult_0002.log")), QByteArray("first\r\n"));
    // The dialog keeps the path the operator confirmed.
    EXPECT_EQ(panel_.dialogFileName, folder_.filePath(QStringLiteral("TestResult_0001.log")));

    // A name that is free is used as it stands, whatever its form.
    controller().messageLog().appendLine("second");
    panel_.dialogOpen = true;
    panel_.dialogFileName = QStringLiteral("mine.txt");
    controller().confirmSaveName();
    controller().finishManualSave();
    EXPECT_EQ(ReadFile(QStringLiteral("mine.txt")), QByteArray("first\r\nsecond\r\n"));
}

TEST_F(ResultFiles, ACancelledDialogWritesNothing) {
    controller().messageLog().appendLine("first");
    panel_.dialogFileName = QStringLiteral("earlier.log");
    panel_.dialogOpen = true;
    controller().confirmSaveName();
    controller().finishManualSave();
    ASSERT_TRUE(QFile::remove(QStringLiteral("earlier.log")));

    controller().finishManualSave();  // closed again without a confirmation
    EXPECT_FALSE(QFile::exists(QStringLiteral("earlier.log")));
}

TEST_F(ResultFiles, WithNoFreeNumberTheSaveIsRefusedAndNothingIsOverwritten) {
    for (int number = 1; number <= qel::kLastCandidateNumber; ++number) {
        Touch(qel::CandidateResultName(number));
    }
    controller().messageLog().appendLine("new");
    panel_.dialogOpen = true;
    controller().confirmSaveName();
    controller().finishManualSave();
    ASSERT_EQ(panel_.errorReports.size(), 1);
    EXPECT_TRUE(panel_.errorReports[0].startsWith(QStringLiteral("No free result file name")));
    for (int number : {1, 2, 9999}) {
        EXPECT_EQ(ReadFile(qel::CandidateResultName(number)), QByteArray("old")) << number;
    }
}

}  // namespace
