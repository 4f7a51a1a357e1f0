// Start-up, the operator's choice of reader and the command routines, through the real
// PC/SC service.
#include <QFile>
#include <utility>

#include "UtilityOnBench.h"

namespace qel::e2e {
namespace {

const QString kInsertCard = QStringLiteral("Card is not exist. Insert card please !!!");
const QString kNotSupported =
    QStringLiteral("The Reader is not support, select another please !!!");

using ReaderChoiceOnBench = UtilityOnBench;

TEST_F(ReaderChoiceOnBench, StartUpListsBothReadersAndDetectionLooksAtTheChosenOne) {
    bench.insert(1);
    controller().open();
    EXPECT_EQ(panel.readerItems, (QStringList{"KVR480 00 ", "KVR480 00 "}));
    EXPECT_EQ(panel.selectedIndex, -1);
    EXPECT_FALSE(controller().cardDetectTimer().isActive());

    panel.pick(0);
    controller().chooseReader();
    EXPECT_EQ(panel.status, kInsertCard);
    ASSERT_TRUE(controller().cardDetectTimer().isActive());
    const int clearings = log->clearings();
    ASSERT_TRUE(waitFor("two detection ticks", [&] { return log->clearings() >= clearings + 2; }));
    EXPECT_EQ(panel.status, kInsertCard) << "the card sits in the other reader";
    EXPECT_FALSE(controller().waitTimeTimer().isActive());

    panel.pick(1);
    controller().chooseReader();
    EXPECT_EQ(panel.status, QString()) << "the card in it is not told missing";
    EXPECT_TRUE(controller().cardDetectTimer().isActive());
    ASSERT_TRUE(waitFor("countdown", [&] { return controller().waitTimeTimer().isActive(); }));
    EXPECT_FALSE(controller().cardDetectTimer().isActive());
    EXPECT_EQ(panel.status, QStringLiteral("0 Sec")) << "a count-down of 0 shows no less";
    ASSERT_TRUE(awaitRunEnd());
    EXPECT_EQ(panel.testResult, QStringLiteral("PASS"));
    EXPECT_EQ(logLines().first(), QStringLiteral("ATR:"));
}

// The operator picks a listed reader with this content in "Readername.txt": the status
// line's answer, and whether card detection runs.
class ReaderNameOnBench : public UtilityOnBench {
  protected:
    void SetUp() override {
        UtilityOnBench::SetUp();
        if (HasFatalFailure()) return;
        controller().open();
        ASSERT_EQ(panel.readerItemCount(), 2);
    }
    std::pair<QString, bool> choose(const char* content) {
        QFile file(QStringLiteral("Readername.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        controller().cardDetectTimer().stop();
        panel.pick(1);
        controller().chooseReader();
        return {panel.status, controller().cardDetectTimer().isActive()};
    }
};

const std::pair<QString, bool> kAccepted{kInsertCard, true};
const std::pair<QString, bool> kRejected{kNotSupported, false};

TEST_F(ReaderNameOnBench, TheFilesFirstLineNamesTheSupportedModel) {
    EXPECT_EQ(choose("KVR999"), kRejected);
    EXPECT_EQ(choose("KVR48"), kAccepted) << "a prefix of the model accepts it";
    EXPECT_EQ(choose(""), kAccepted) << "an empty file keeps the built-in name";
}

// A file saved by a text editor ends its line: the line end is not part of the name.
TEST_F(ReaderNameOnBench, ANameFollowedByALineEndStillNamesItsModel) {
    EXPECT_EQ(choose("KVR480\n"), kAccepted);
    EXPECT_EQ(choose("KVR480\r\n"), kAccepted);
    EXPECT_EQ(choose("KVR999\r\n"), kRejected);
}

struct Routine {
    const char* name;
    int32_t (TestController::*send)();
    QString command;
    QString response;
};

// On a card that has just passed (connected, PIN verified, the record file selected), in
// an order in which each command makes sense to the card.
TEST_F(ReaderChoiceOnBench, EachCommandRoutineTracesItsCommandAndTheCardsAnswer) {
    const QString pattern = HexText(RecordPattern());
    const Routine routines[] = {
        {"SelectPF", &TestController::SelectPF, "00 A4 03 00 ", "90 00 "},
        {"SelectDF", &TestController::SelectDF, "00 A4 01 00 02 46 40 ", "90 00 "},
        {"SelectEF", &TestController::SelectEF, "00 A4 02 00 02 00 04 ", "90 00 "},
        {"VerifyPin", &TestController::VerifyPin, "00 20 00 10 08 ** ** ** ** ** ** ** ** ",
         "90 00 "},
        {"UpdateRec", &TestController::UpdateRec, "00 D2 01 04 40 " + pattern, "90 00 "},
        {"ReadRec", &TestController::ReadRec, "00 B2 01 04 40 ", pattern + "90 00 "},
        {"WriteRec", &TestController::WriteRec, "00 D2 00 05 42 01 40 " + pattern, "6A 86 "},
    };
    panel.setLoopCountText(QStringLiteral("1"));
    bench.insert(0, {"-v"});
    startWithReader(0);
    ASSERT_TRUE(awaitRunEnd());
    ASSERT_EQ(panel.testResult, QStringLiteral("PASS"));
    const std::size_t sentByTheRun = cardCommands(0).size();

    for (const Routine& routine : routines) {
        SCOPED_TRACE(routine.name);
        const qsizetype before = logLines().size();
        EXPECT_EQ((controller().*routine.send)(), XBR_SUCCESS);
        EXPECT_EQ(state().lReturn, XBR_SUCCESS);
        EXPECT_EQ(logLines().mid(before), (QStringList{"Send Data: " + routine.command,
                                                       "Receive Data: " + routine.response}));
    }
    // The card's own log: each command reached it as traced (VERIFY data masked there too).
    const auto received = cardCommands(0);
    ASSERT_EQ(received.size(), sentByTheRun + std::size(routines));
    for (std::size_t i = 0; i < std::size(routines); ++i) {
        EXPECT_EQ(received[sentByTheRun + i], routines[i].command.trimmed().toStdString());
    }
}

}  // namespace
}  // namespace qel::e2e
