// What the operator's hands do to a card's cycle on the way: another reader picked or the
// reader box typed into while a card counts down or loops, and a setting box that holds no
// number when a card comes.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <fstream>
#include <string>

#include "WindowOnBench.h"
#include "control/TestController.h"

namespace qel::e2e {
namespace {

// Where a record's card line names its reader, its verdict, its first failure and the step
// of that failure.
constexpr qsizetype kReaderColumn = 1;
constexpr qsizetype kVerdictColumn = 3;
constexpr qsizetype kFailureColumn = 6;
constexpr qsizetype kAtColumn = 7;

QString ResultFile(int number) {
    return QStringLiteral("TestResult_%1.log").arg(number, 4, 10, QChar(u'0'));
}

class CycleRoad : public WindowOnBench {
  protected:
    // The window open with a countdown of three seconds, the first reader picked, and a
    // good card in it counting down, some three seconds before its power-up.
    void countDownInTheFirstReader() {
        openWindow();
        typeInto(form().WaitTimeEdit, QStringLiteral("3"));
        pickEntry(0);
        bench.insert(0);
        ASSERT_TRUE(waitForStatus(QStringLiteral("2 Sec")));
    }
    // The commands the card in `slot` received since it was put in (it logs them with -v).
    std::size_t commandsReceived(int slot) const {
        std::ifstream in(bench.dir() / ("card" + std::to_string(slot) + ".log"));
        std::size_t commands = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("=== vbench insert")) commands = 0;
            if (line.starts_with("> ")) ++commands;
        }
        return commands;
    }
    static QStringList Fields(const QString& line) { return line.split(u','); }
};

TEST_F(CycleRoad, AnotherReaderPickedDuringTheCountdownEndsItAndTestsItsOwnCard) {
    countDownInTheFirstReader();
    pickEntry(1);
    EXPECT_EQ(status(), kInsertCard);
    // The countdown would have powered up the new, empty reader by now.
    EXPECT_TRUE(staysAway(
        [&] { return status() != kInsertCard || !verdict().isEmpty() || !recordCards().isEmpty(); },
        4500))
        << status().toStdString();

    bench.insert(1);
    ASSERT_TRUE(waitFor("the card's line", [&] { return !recordCards().isEmpty(); }));
    ASSERT_EQ(recordCards().size(), 1);
    const QStringList card = Fields(recordCards()[0]);
    EXPECT_EQ(card[kReaderColumn], QStringLiteral("Acme KVR480 00 01"));
    EXPECT_EQ(card[kVerdictColumn], QStringLiteral("PASS"));
}

TEST_F(CycleRoad, TypingIntoTheReaderBoxDuringTheCountdownChoosesNothing) {
    countDownInTheFirstReader();
    typeInReaderBox(QStringLiteral("X"));
    ASSERT_TRUE(waitFor("the card's end",
                        [&] { return status() == kRemoveCard || status() == kPowerUpFailed; }));
    EXPECT_EQ(status(), kRemoveCard);
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));

    // The reader chosen stays chosen: its next card is tested as well.
    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));
    bench.insert(0);
    ASSERT_TRUE(waitFor("the second card's line", [&] { return recordCards().size() == 2; }));
    for (const QString& line : recordCards()) {
        const QStringList card = Fields(line);
        EXPECT_EQ(card[kReaderColumn], QStringLiteral("Acme KVR480 00 00"));
        EXPECT_EQ(card[kVerdictColumn], QStringLiteral("PASS"));
    }
}

// The PSE loop, as --pse-loop starts the window: a pick of another reader ends the first
// reader's loop, and the next card's log holds its own exchanges alone.
TEST_F(CycleRoad, AnotherReaderPickedEndsThePseLoopOfTheFirst) {
    openWindow();
    form().controller()->setPseLoopMode(true);
    tick(form().AutoSaveCheckBox);
    pickEntry(0);
    bench.insert(0, {"--pse-chain", "255", "-v"});
    ASSERT_TRUE(waitFor("the loop under way",
                        [&] { return log().count(QStringLiteral("Send Data: ")) >= 3; }));

    pickEntry(1);
    EXPECT_EQ(status(), kInsertCard);
    // The pick saved the loop's log: what it sent is all the first card ever gets.
    const qsizetype sent = fileContent(ResultFile(1)).count("Send Data: ");
    ASSERT_GE(sent, 3);
    EXPECT_TRUE(
        staysAway([&] { return commandsReceived(0) > static_cast<std::size_t>(sent); }, 1500));
    EXPECT_EQ(commandsReceived(0), static_cast<std::size_t>(sent));

    bench.insert(1, {"--pse-chain", "2"});
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    const QStringList lines = log().split(u'\n');
    ASSERT_EQ(lines.size(), 2 + 2 * 2) << log().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ATR:"));
}

// A PSE loop's card shows the verdict its record line gets: PASS when the card ends the loop
// itself, FAILED when it is taken out before; each stays until the next card is found.
TEST_F(CycleRoad, APseLoopCardShowsTheVerdictItIsRecordedWith) {
    openWindow();
    form().controller()->setPseLoopMode(true);
    pickEntry(0);
    bench.insert(0, {"--pse-chain", "2"});
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    ASSERT_EQ(recordCards().size(), 1);
    EXPECT_EQ(Fields(recordCards()[0])[kVerdictColumn], QStringLiteral("PASS"));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));

    bench.remove(0);
    ASSERT_TRUE(waitForStatus(kDetecting));
    bench.insert(0, {"--pse-chain", "255"});
    ASSERT_TRUE(waitFor("the loop under way",
                        [&] { return log().count(QStringLiteral("Send Data: ")) >= 3; }));
    EXPECT_EQ(verdict(), QString()) << "no verdict while the loop runs";
    bench.remove(0);
    ASSERT_TRUE(waitFor("the second card's line", [&] { return recordCards().size() == 2; }));
    EXPECT_EQ(Fields(recordCards()[1])[kVerdictColumn], QStringLiteral("FAILED"));
    EXPECT_EQ(verdict(), QStringLiteral("FAILED"));
    ASSERT_TRUE(waitForStatus(kDetecting));
    EXPECT_EQ(verdict(), QStringLiteral("FAILED"));
}

// Each box in turn holds no number when a card comes: the box names itself, the card is
// FAILED at it in the record and its result file, its removal is seen, and once the box
// holds a number again the next card passes.
TEST_F(CycleRoad, ABoxThatHoldsNoNumberFailsTheCardAndTheCycleGoesOn) {
    openWindow();
    tick(form().AutoSaveCheckBox);
    pickEntry(0);
    const BoxAnswerer boxes;
    const struct {
        QLineEdit* box;
        bool autoReload;
        QString bad;
        QString good;
        QString name;
    } cases[] = {
        {form().TestLoopEdit, false, "x", "3", "Loop Count"},
        {form().WaitTimeEdit, false, "", "0", "Count Down Timer"},
        {form().AutoConnectWaitTimeEdit, true, "-", "8", "Auto Reload Timer"},
    };
    int cards = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.autoReload) tick(form().AutoConnectCheckBox);
        typeInto(c.box, c.bad);
        bench.insert(0);
        ++cards;
        ASSERT_TRUE(waitFor("the card's line", [&] { return recordCards().size() == cards; }));
        const QStringList card = Fields(recordCards().last());
        EXPECT_EQ(card[kVerdictColumn], QStringLiteral("FAILED"));
        EXPECT_EQ(card[kFailureColumn], QStringLiteral("not a valid integer value"));
        EXPECT_EQ(card[kAtColumn], c.name);
        const QString report = c.name + QStringLiteral(": '") + c.bad +
                               QStringLiteral("' is not a valid integer value");
        EXPECT_TRUE(boxes.texts().contains(report)) << boxes.texts().join(u'|').toStdString();

        ASSERT_TRUE(waitForStatus(kRemoveCard));
        bench.remove(0);
        ASSERT_TRUE(waitForStatus(kDetecting));
        EXPECT_TRUE(
            fileContent(ResultFile(cards)).endsWith((report + QStringLiteral("\r\n")).toUtf8()))
            << fileContent(ResultFile(cards)).toStdString();
        typeInto(c.box, c.good);
        if (c.autoReload) tick(form().AutoConnectCheckBox);
    }
    bench.insert(0);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
}

// An empty "Loop Count" counts 3, as its edit does; the delay of an unticked "Auto Reload" is
// not read at all.
TEST_F(CycleRoad, AnEmptyLoopCountRunsThreeRoundsAndAnUnusedDelayIsNotRead) {
    openWindow();
    pickEntry(0);
    const BoxAnswerer boxes;
    typeInto(form().TestLoopEdit, QString());
    typeInto(form().AutoConnectWaitTimeEdit, QString());
    bench.insert(0);
    ASSERT_TRUE(waitForStatus(kRemoveCard));
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    EXPECT_EQ(log().count(QStringLiteral("Send Data: 00 D2 ")), 3) << log().toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

}  // namespace
}  // namespace qel::e2e
