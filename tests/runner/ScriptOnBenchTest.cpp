// Command scripts of the lab's own through qel-bench-run (--script): the shipped seed-card
// script against the built-in one, a broken expectation, and a file that does not read.
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::e2e {
namespace {

class ScriptOnBench : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    // One card through the runner with these options, taken out once its verdict is
    // recorded: the runner's exit status, its output, and the card's result file.
    struct Card {
        int status = -1;
        QString out;
        QString err;
        QStringList log;
    };
    Card runOneCard(QStringList options, const std::vector<std::string>& cardOptions = {}) {
        Card card;
        bench.insert(0, cardOptions);
        const QString record = path(QStringLiteral("TestSession.csv"));
        const qsizetype recorded = RecordLines(FileContent(record)).size();
        options << QStringLiteral("--cards") << QStringLiteral("1") << QStringLiteral("--countdown")
                << QStringLiteral("1");
        RunnerProcess runner(options, folder.path());
        EXPECT_TRUE(runner.waitFor("the card's verdict", [&] {
            return RecordLines(FileContent(record)).size() > recorded;
        }));
        bench.remove(0);
        card.status = runner.finish();
        card.out = runner.out();
        card.err = runner.err();
        const QStringList files =
            QDir(folder.path()).entryList({QStringLiteral("TestResult_*")}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << card.out.toStdString();
        if (files.size() == 1) {
            card.log = QString::fromLocal8Bit(FileContent(path(files[0])))
                           .split(QRegularExpression(QStringLiteral("\r?\n")));
            QFile::remove(path(files[0]));
        }
        return card;
    }

    test::VirtualBench bench;
    QTemporaryDir folder;
};

// The shipped script sends what the built-in one sends, byte for byte and line for line
// in the card's log (the PIN masked alike), in either verdict mode.
TEST_F(ScriptOnBench, TheSeedCardScriptLogsAsTheBuiltInScript) {
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "transport");
        QStringList options{"--loop-count", "1"};
        if (strict) options << QStringLiteral("--strict");
        const Card builtIn = runOneCard(options);
        const Card scripted = runOneCard(options + QStringList{"--script", QEL_SEED_CARD_SCRIPT});
        EXPECT_EQ(builtIn.status, 0) << builtIn.err.toStdString();
        EXPECT_EQ(scripted.status, 0) << scripted.err.toStdString();
        ASSERT_GT(builtIn.log.filter(QStringLiteral("Send Data: ")).size(), 5);
        EXPECT_EQ(builtIn.log.filter(QStringLiteral("Send Data: 00 20 00 10 08 ** ** ")).size(), 1);
        EXPECT_EQ(scripted.log.join(u'\n').toStdString(), builtIn.log.join(u'\n').toStdString());
    }
}

// The first broken expectation ends the card FAILED at its line: what was expected and what
// came, in the runner's line, the JSON and the log's "Check failed" line right after the
// response. Strict holds a command without expectation to 90 00 or 61 XX; a reset logs the
// card's new ATR as the power-up does.
TEST_F(ScriptOnBench, ABrokenExpectationFailsTheCardAtItsLine) {
    WriteFile(path(QStringLiteral("bad.script")),
              "# a comment, then a cold reset\n"
              "reset cold\n"
              "00 A4 03 00\n"
              "LOOP\n"
              "reset\n"
              "00 A4 03 00 (90 00) []\n"
              "00 A4 01 00 02 46 40 (6A 82)\n"
              "00 A4 02 00 02 00 04\n");
    const struct {
        const char* name;
        QStringList options;
        std::vector<std::string> card;
        const char* failure;
        // The power-up's ATR and each reset's before the failure.
        qsizetype atrs;
    } cases[] = {
        {"expectation", {}, {}, "expected 6A 82, got 90 00 at bad.script:7", 3},
        {"strict without one",
         {"--strict"},
         {"--status", "A4=6A82"},
         "expected 90 00 or 61 XX, got 6A 82 at bad.script:3",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Card card = runOneCard(c.options + QStringList{"--script", "bad.script"}, c.card);
        EXPECT_EQ(card.status, 3) << card.err.toStdString();
        EXPECT_TRUE(card.out.contains(QStringLiteral("FAILED"))) << card.out.toStdString();
        EXPECT_TRUE(card.out.contains(QString::fromLatin1(c.failure))) << card.out.toStdString();
        const QString words = QString::fromLatin1(c.failure).section(QStringLiteral(" at "), 0, 0);
        const qsizetype at = card.log.indexOf(QStringLiteral("Check failed: ") + words);
        ASSERT_GT(at, 0) << card.log.join(u'\n').toStdString();
        EXPECT_TRUE(card.log[at - 1].startsWith(QStringLiteral("Receive Data: ")));
        // The failure ends the card: nothing of the script is sent after it.
        EXPECT_TRUE(card.log.mid(at + 1).join(QString()).trimmed().isEmpty())
            << card.log.join(u'\n').toStdString();
        EXPECT_EQ(card.log.filter(QStringLiteral("ATR:")).size(), c.atrs)
            << card.log.join(u'\n').toStdString();
    }
}

// A PSE item walks the card's chain by the PSE loop's rule, each response sent back, and
// its expectations judge the chain's last response.
TEST_F(ScriptOnBench, APseItemWalksTheCardsChainToItsEnd) {
    WriteFile(path(QStringLiteral("pse.script")),
              "PSE 00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 00"
              " (90 00) [XX XX 70 XX*]\n");
    const Card card =
        runOneCard({"--script", "pse.script", "--strict", "--json"}, {"--pse-chain", "4"});
    EXPECT_EQ(card.status, 0) << card.err.toStdString() << card.out.toStdString();
    EXPECT_EQ(JsonObject(card.out.section(u'\n', 0, 0)).value("verdict").toString(), "PASS");
    // The SELECT, then the three responses of the chain before its last sent back.
    EXPECT_EQ(card.log.filter(QStringLiteral("Send Data: ")).size(), 4)
        << card.log.join(u'\n').toStdString();
}

// A file that does not read ends the run before any card, with the reader's words.
TEST(ScriptOptions, AScriptThatDoesNotReadEndsTheRunWithStatus2) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    WriteFile(QDir(folder.path()).filePath(QStringLiteral("wrong.script")), "00 A4 04 00 ZZ\n");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"wrong.script", "qel-bench-run: wrong.script:1:13: expected a hex byte, a '(' or a '['\n"},
        {"missing.script", "qel-bench-run: missing.script: cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RunnerProcess runner({"--script", c.file}, folder.path());
        EXPECT_EQ(runner.finish(), 2);
        EXPECT_TRUE(runner.err().startsWith(QString::fromLatin1(c.message)))
            << runner.err().toStdString();
        EXPECT_TRUE(runner.out().isEmpty());
    }
}

}  // namespace
}  // namespace qel::e2e
