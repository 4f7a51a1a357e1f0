// What the engine tells of each card: its outcome once its verdict is shown, and again after
// each save of its log.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTest>
#include <functional>
#include <vector>

#include "EngineFixture.h"
#include "control/Conversions.h"
#include "results/CardOutcome.h"

namespace {

class FinishedCard : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        QObject::connect(&controller(), &qel::TestController::cardFinished,
                         [this](const qel::CardOutcome& card) { finished_.push_back(card); });
        QObject::connect(&controller(), &qel::TestController::cardSaved,
                         [this](const qel::CardOutcome& card) { saved_.push_back(card); });
    }
    // A supported reader with a card, detected, then tested.
    void RunTest() {
        StartWithReader(true);
        panel_.waitTime = QStringLiteral("0");
        controller().lookForCard();
        controller().countDown();
    }
    // "Save Result" with this name confirmed in the dialog.
    void SaveByHand(const QString& name) {
        panel_.dialogOpen = true;
        panel_.dialogFileName = name;
        controller().confirmSaveName();
        panel_.dialogOpen = false;
        controller().finishManualSave();
    }
    void PullCard() {
        fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
        controller().watchRemoval();
    }
    // The counted fields of an outcome, as one comparable text.
    static std::string Counted(const qel::CardOutcome& card) {
        return QStringLiteral("%1 %2 commands, %3 not 90 00, '%4' at '%5'")
            .arg(qel::VerdictText(card.verdict))
            .arg(card.commandsSent)
            .arg(card.responsesNot9000)
            .arg(card.firstFailure, card.failedCommand)
            .toStdString();
    }

    std::vector<qel::CardOutcome> finished_;
    std::vector<qel::CardOutcome> saved_;
};

const unsigned char kOk[] = {0x90, 0x00};

TEST_F(FinishedCard, EachRoadToAVerdictFinishesTheCardOnceWithWhatItCounted) {
    const std::vector<unsigned char> tooLong(289, 0x00);  // more than the utility makes room for
    const unsigned char notFound[] = {0x6A, 0x82};
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string counted;
        bool secondsShown;
    } cases[] = {
        {"pass", [] {}, "PASS 10 commands, 0 not 90 00, '' at ''", true},
        {"a status word other than 90 00 does not fail the card",
         [&] {
             fake_pcsc_push_response(kOk, sizeof kOk);
             fake_pcsc_push_response(kOk, sizeof kOk);
             fake_pcsc_push_response(notFound, sizeof notFound);
         },
         "PASS 10 commands, 1 not 90 00, '' at ''", true},
        {"the third UpdateRec fails",
         [&] {
             for (int i = 0; i < 8; ++i) fake_pcsc_push_response(kOk, sizeof kOk);
             fake_pcsc_push_response(tooLong.data(), tooLong.size());
         },
         "FAILED 9 commands, 0 not 90 00, 'XBR_PCSC_SCARDTRANSMIT_ERR' at 'UpdateRec'", true},
        {"the power-up fails", [] { fake_pcsc_set_result(FAKE_CONNECT, SCARD_E_NO_SMARTCARD); },
         "FAILED 0 commands, 0 not 90 00, 'XBR_PCSC_SCARDCONNECT_ERR' at 'InitReader'", false},
        {"an ATR too short to test",
         [] {
             const unsigned char atr[] = {0x3B, 0x00};
             fake_pcsc_set_atr(atr, sizeof atr);
         },
         "FAILED 0 commands, 0 not 90 00, '' at ''", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_pcsc_reset();
        state().connection.hCard = 0;
        finished_.clear();
        panel_.loopCount = QStringLiteral("3");
        c.arrange();
        const QDateTime before = QDateTime::currentDateTime();
        RunTest();
        ASSERT_EQ(finished_.size(), 1U);
        const qel::CardOutcome& card = finished_.front();
        EXPECT_EQ(Counted(card), c.counted);
        EXPECT_EQ(qel::VerdictText(card.verdict), panel_.testResult);
        EXPECT_EQ(card.secondsText, panel_.performance);
        EXPECT_EQ(!card.secondsText.isEmpty(), c.secondsShown);
        if (c.secondsShown) {
            EXPECT_EQ(qel::FormatGeneral(card.seconds), panel_.performance);
        }
        EXPECT_EQ(card.reader, QStringLiteral("Acme KVR480 00 00"));
        EXPECT_GE(card.finishedAt, before);
        EXPECT_LE(card.finishedAt, QDateTime::currentDateTime());
        EXPECT_TRUE(card.resultFile.isEmpty());
        controller().reset();
        controller().close();
    }
    EXPECT_TRUE(saved_.empty());
}

// A box the card's test reads that holds no whole number is reported and fails that card
// at the box; its removal is watched, so the next card is detected.
TEST_F(FinishedCard, ABoxThatHoldsNoNumberFailsTheCardAtItAndTheCycleGoesOn) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString report;  // none: the card passes
        std::string counted;
    } cases[] = {
        {"count down", [&] { panel_.waitTime = QStringLiteral("x"); },
         "Count Down Timer: 'x' is not a valid integer value",
         "FAILED 0 commands, 0 not 90 00, 'not a valid integer value' at 'Count Down Timer'"},
        {"auto reload delay",
         [&] {
             panel_.autoReload = true;
             panel_.autoReloadDelay = QStringLiteral("a");
         },
         "Auto Reload Timer: 'a' is not a valid integer value",
         "FAILED 0 commands, 0 not 90 00, 'not a valid integer value' at 'Auto Reload Timer'"},
        {"auto reload delay, unticked", [&] { panel_.autoReloadDelay = QStringLiteral("a"); }, "",
         "PASS 10 commands, 0 not 90 00, '' at ''"},
        {"loop count", [&] { panel_.loopCount = QStringLiteral("-"); },
         "Loop Count: '-' is not a valid integer value",
         "FAILED 4 commands, 0 not 90 00, 'not a valid integer value' at 'Loop Count'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_pcsc_reset();
        finished_.clear();
        panel_.errorReports.clear();
        panel_.waitTime = QStringLiteral("0");
        panel_.autoReload = false;
        panel_.autoReloadDelay = QStringLiteral("8");
        panel_.loopCount = QStringLiteral("3");
        StartWithReader(true);
        c.arrange();
        controller().lookForCard();
        if (controller().waitTimeTimer().isActive()) controller().countDown();

        EXPECT_EQ(panel_.errorReports, c.report.isEmpty() ? QStringList() : QStringList{c.report});
        ASSERT_EQ(finished_.size(), 1U);
        EXPECT_EQ(Counted(finished_.front()), c.counted);
        EXPECT_EQ(qel::VerdictText(finished_.front().verdict), panel_.testResult);
        if (!c.report.isEmpty()) {
            EXPECT_EQ(logLines().last(), c.report) << "the result file says why";
        }
        EXPECT_EQ(Calls(FAKE_DISCONNECT), Calls(FAKE_CONNECT) - (c.report.isEmpty() ? 1 : 0))
            << "a failed card is powered down";
        EXPECT_TRUE(controller().cardDrawTimer().isActive());
        PullCard();
        EXPECT_TRUE(controller().cardDetectTimer().isActive());
        controller().reset();
        controller().close();
    }
}

TEST_F(FinishedCard, TheOutcomeHoldsTheAtrAsLogged) {
    const unsigned char atr[] = {0x3B, 0x02, 0x14, 0x50};
    fake_pcsc_set_atr(atr, sizeof atr);
    RunTest();
    ASSERT_EQ(finished_.size(), 1U);
    EXPECT_EQ(qel::AtrText(finished_.front().atr) + u' ', logLines().at(1));
}

// A PSE loop's card has no verdict while it loops; it is finished once the loop ends,
// FAILED when it was taken out before it ended the loop itself, and shown as finished.
TEST_F(FinishedCard, APseLoopCardIsFinishedAndShownWhenTheLoopEnds) {
    controller().setPseLoopMode(true);
    panel_.autoSave = true;
    RunTest();
    controller().stepPseLoop();
    EXPECT_TRUE(finished_.empty()) << "finished while it loops";
    EXPECT_EQ(panel_.testResult, QString());
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
    controller().stepPseLoop();
    PullCard();
    EXPECT_TRUE(QFile::exists(QStringLiteral("TestResult_0001.log")));
    EXPECT_EQ(panel_.testResult, QStringLiteral("FAILED"));
    ASSERT_EQ(finished_.size(), 1U);
    EXPECT_TRUE(finished_[0].pseLoop);
    EXPECT_EQ(finished_[0].ending, qel::CardEnding::CardRemoved);
    EXPECT_EQ(finished_[0].verdict, qel::Verdict::Failed);
    EXPECT_EQ(finished_[0].commandsSent, 1);
    ASSERT_EQ(saved_.size(), 1U);
    EXPECT_EQ(saved_[0].resultFile, QStringLiteral("TestResult_0001.log"));
}

// Where the removal ends a non-stop run (the runner's rule), a card whose exchange failed
// is finished once the removal watch has looked: PASS with the rounds it passed when it
// was taken out, FAILED with its failure when it is still in. The service may list a card
// taken out for a while after the exchange that met no card, so the watch looks more than
// once before it calls the card still in. The parameter: the look that finds the reader
// empty (0: none does).
class NonStopRemoval : public FinishedCard, public ::testing::WithParamInterface<int> {};

TEST_P(NonStopRemoval, DecidesTheVerdictOnceTheRemovalWatchHasLooked) {
    const int emptyAtLook = GetParam();
    controller().setRemovalEndsNonStopRun(true);
    panel_.loopNonStop = true;
    int rounds = 0;
    panel_.onRepaint = [&] {
        if (++rounds == 5) fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_W_REMOVED_CARD);
    };
    RunTest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().cardDrawTimer().isActive(); }));
    EXPECT_TRUE(finished_.empty()) << "finished before the removal watch looked";
    constexpr int kLooks = 6;
    int finishedAtLook = 0;
    for (int look = 1; look <= kLooks && finishedAtLook == 0; ++look) {
        if (look == emptyAtLook) fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
        controller().watchRemoval();
        if (!finished_.empty()) finishedAtLook = look;
    }
    ASSERT_EQ(finished_.size(), 1U);
    const qel::CardOutcome& card = finished_.front();
    EXPECT_EQ(card.rounds, 5);
    if (emptyAtLook != 0) {
        EXPECT_EQ(finishedAtLook, emptyAtLook);
        EXPECT_EQ(Counted(card), "PASS 15 commands, 0 not 90 00, '' at ''");
        EXPECT_EQ(card.ending, qel::CardEnding::CardRemoved);
        EXPECT_FALSE(card.secondsText.isEmpty());
    } else {
        EXPECT_EQ(finishedAtLook, 4);
        EXPECT_EQ(Counted(card),
                  "FAILED 15 commands, 0 not 90 00, 'XBR_PCSC_SCARDTRANSMIT_ERR' at 'UpdateRec'");
        EXPECT_EQ(card.ending, qel::CardEnding::Failed);
    }
}

INSTANTIATE_TEST_SUITE_P(TakenOutOrStillIn, NonStopRemoval, ::testing::Values(1, 3, 0));

TEST_F(FinishedCard, EverySaveOfTheCardsLogHandsTheOutcomeOnWithItsFile) {
    RunTest();
    ASSERT_EQ(finished_.size(), 1U);

    // "Save Result" while the card is still in, then Auto Save at its removal.
    SaveByHand(QStringLiteral("mine.log"));
    // The operator deleted that file: the same log is saved again.
    ASSERT_TRUE(QFile::remove(QStringLiteral("mine.log")));
    panel_.autoSave = true;
    panel_.dialogFileName = QStringLiteral("TestResult_0001.log");
    PullCard();

    ASSERT_EQ(saved_.size(), 2U);
    EXPECT_EQ(saved_[0].resultFile, QStringLiteral("mine.log"));
    EXPECT_EQ(saved_[1].resultFile, QStringLiteral("TestResult_0001.log"));
    for (const qel::CardOutcome& save : saved_) {
        EXPECT_EQ(save.finishedAt, finished_.front().finishedAt);
        EXPECT_EQ(Counted(save), Counted(finished_.front()));
    }

    // The log is emptied at the removal: what is saved now is no card's.
    controller().messageLog().appendLine("a line of no card");
    SaveByHand(QStringLiteral("TestResult_0001.log"));
    EXPECT_TRUE(QFile::exists(QStringLiteral("TestResult_0002.log")));
    EXPECT_EQ(saved_.size(), 2U);
    EXPECT_EQ(finished_.size(), 1U);
}

// A card whose ATR is too short to test has an empty log: its removal writes no file and
// no SAVED line, and hands the outcome on without a file, for a runner to report the card.
TEST_F(FinishedCard, AnEmptyLogIsWrittenNowhereAndHandedOnWithoutAFile) {
    const unsigned char atr[] = {0x3B, 0x00};
    fake_pcsc_set_atr(atr, sizeof atr);
    RunTest();
    ASSERT_EQ(finished_.size(), 1U);
    panel_.autoSave = true;
    PullCard();
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("*.log")}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    ASSERT_EQ(saved_.size(), 1U);
    EXPECT_EQ(saved_[0].resultFile, QString());
    const QList<qel::SaveNote> nothing{{qel::SaveNote::Kind::NothingToSave, {}}};
    EXPECT_EQ(panel_.saveNotes, nothing);
    QFile record(QStringLiteral("TestSession.csv"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_FALSE(record.readAll().contains(",SAVED,"));
}

// The log saved by hand is saved again at the removal only if it changed meanwhile.
TEST_F(FinishedCard, TheSameLogMakesNoSecondFile) {
    const struct {
        const char* name;
        bool changed;
        QStringList files;
    } cases[] = {
        {"unchanged", false, {"mine.log"}},
        {"changed", true, {"TestResult_0001.log", "mine.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_pcsc_reset();
        saved_.clear();
        panel_.saveNotes.clear();
        for (const QString& file : QDir::current().entryList({QStringLiteral("*.log")}))
            QFile::remove(file);
        RunTest();
        SaveByHand(QStringLiteral("mine.log"));
        if (c.changed) controller().messageLog().appendLine("one line more");
        panel_.autoSave = true;
        panel_.dialogFileName = QStringLiteral("TestResult_0001.log");
        PullCard();
        panel_.autoSave = false;
        EXPECT_EQ(QDir::current().entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name),
                  c.files);
        EXPECT_EQ(saved_.size(), c.files.size());
        const QList<qel::SaveNote> notes{{qel::SaveNote::Kind::AlreadySaved, "mine.log"}};
        EXPECT_EQ(panel_.saveNotes, c.changed ? QList<qel::SaveNote>() : notes);
    }
}

TEST_F(FinishedCard, AFailedSaveHandsNothingOn) {
    panel_.dialogFileName = QStringLiteral("missing/TestResult_0001.log");
    RunTest();
    panel_.autoSave = true;
    PullCard();
    EXPECT_EQ(panel_.errorReports.size(), 1);
    EXPECT_TRUE(saved_.empty());
}

}  // namespace

namespace {

// TestSession.csv's lines without their ends, the header first; none when missing.
QStringList RecordLines() {
    QFile file(QStringLiteral("TestSession.csv"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

TEST_F(FinishedCard, TheCardsLineIsInTheRecordBeforeItIsHandedOnAndEachSaveAddsOne) {
    QStringList whenFinished;
    QObject::connect(&controller(), &qel::TestController::cardFinished,
                     [&] { whenFinished = RecordLines(); });
    panel_.autoSave = true;
    RunTest();
    ASSERT_EQ(whenFinished.size(), 2) << whenFinished.join(u'\n').toStdString();
    const QStringList card = whenFinished[1].split(u',');
    ASSERT_EQ(card.size(), 18) << whenFinished[1].toStdString();
    EXPECT_EQ(card.mid(1, 9), (QStringList{"Acme KVR480 00 00", logLines().at(1).trimmed(), "PASS",
                                           panel_.performance, "10", "", "", "0", ""}));
    PullCard();
    const QStringList lines = RecordLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2].split(u',').mid(0, 4), card.mid(0, 3) + QStringList{"SAVED"});
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",TestResult_0001.log,,,,,,,,")));
    EXPECT_TRUE(panel_.notices.isEmpty());
}

TEST_F(FinishedCard, ARecordThatCannotBeWrittenIsNoticedOnceAndTheCardsGoOn) {
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("TestSession.csv")));
    panel_.autoSave = true;
    for (int card = 0; card < 2; ++card) {
        fake_pcsc_reset();
        RunTest();
        PullCard();
        controller().reload();
    }
    EXPECT_EQ(finished_.size(), 2U);
    EXPECT_TRUE(QFile::exists(QStringLiteral("TestResult_0002.log")));
    ASSERT_EQ(panel_.notices.size(), 1) << panel_.notices.join(u'\n').toStdString();
    EXPECT_TRUE(panel_.notices[0].startsWith(QStringLiteral("Session record NOT written: ") +
                                             QDir::current().filePath("TestSession.csv") +
                                             QStringLiteral(" (")))
        << panel_.notices[0].toStdString();
    EXPECT_TRUE(panel_.errorReports.isEmpty());
    EXPECT_FALSE(ReadFile(QStringLiteral("TestResult_0001.log")).contains("Session record"));
}

TEST_F(FinishedCard, WithTheRecordOffNoFileIsWrittenAndTheCardsAreStillHandedOn) {
    controller().setSessionRecord(QDir::currentPath(), false);
    panel_.autoSave = true;
    RunTest();
    PullCard();
    EXPECT_EQ(finished_.size(), 1U);
    EXPECT_EQ(saved_.size(), 1U);
    EXPECT_FALSE(QFile::exists(QStringLiteral("TestSession.csv")));
}
