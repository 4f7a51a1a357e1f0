// The verdict modes and the PIN guard through qel-bench-run: cards with faults on the
// virtual bench, read back from the exit status, the JSON lines, the result files and what
// the card itself received.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "RunnerOnBench.h"
#include "VirtualBench.h"

namespace qel::e2e {
namespace {

class VerdictOnBench : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(pinFolder.isValid());
        std::ofstream(wrongPinFile()) << "87654321\n";
    }
    std::string wrongPinFile() const {
        return QDir(pinFolder.path()).filePath(QStringLiteral("pin")).toStdString();
    }
    // What the card in reader 0 received since it was inserted last.
    QStringList cardLogLines() const {
        const QString log = QString::fromLocal8Bit(
            FileContent(QString::fromStdString((bench.dir() / "card0.log").string())));
        return log.mid(log.lastIndexOf(QStringLiteral("=== vbench insert:"))).split(u'\n');
    }
    int verifiesReceived() const {
        return static_cast<int>(cardLogLines().filter(QStringLiteral("> 00 20 ")).size());
    }

    test::VirtualBench bench;
    QTemporaryDir folder;
    QTemporaryDir pinFolder;
};

// The one card's line; the summary object follows it.
QJsonObject OnlyCard(RunnerProcess& runner) {
    const QStringList lines = runner.outLines();
    EXPECT_EQ(lines.size(), 2) << runner.out().toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(lines.value(1).toUtf8()).object();
    EXPECT_EQ(summary.value(QStringLiteral("kind")).toString(), QStringLiteral("summary"));
    return QJsonDocument::fromJson(lines.value(0).toUtf8()).object();
}

// The card's result file, its lines as the operator reads them.
QStringList ResultLines(const QString& folder, const QJsonObject& card) {
    const QString file = card.value(QStringLiteral("resultFile")).toString();
    EXPECT_FALSE(file.isEmpty());
    return QString::fromLocal8Bit(FileContent(QDir(folder).filePath(file)))
        .split(QRegularExpression(QStringLiteral("\r?\n")));
}

TEST_F(VerdictOnBench, StrictFailsTheFirstBrokenCheckWhereTransportPasses) {
    // A bad check byte: TD1 names T=1, so TCK must be 80 ^ 01 = 81.
    const std::string badTckAtr = "3B800180";
    const struct {
        const char* name;
        std::vector<std::string> card;
        const char* check;
        const char* command;
        // The response line the check's line follows; empty for the ATR.
        const char* response;
        const char* logLine;
    } cases[] = {
        {"status",
         {"--status", "A4=6A82"},
         "status 6A 82",
         "SelectPF",
         "6A 82",
         "Check failed: expected 90 00 or 61 xx"},
        {"read-back",
         {"--corrupt-record", "3"},
         "read-back record 3",
         "ReadRec",
         "",
         "Check failed: record 3 reads back other data than was written"},
        {"ATR", {"--atr", badTckAtr}, "ATR TCK", "InitReader", "", "Check failed: ATR TCK"},
        {"PIN",
         {"--pin-file", wrongPinFile()},
         "status 63 C2",
         "VerifyPin",
         "63 C2",
         "Check failed: expected 90 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool strict : {true, false}) {
            SCOPED_TRACE(strict ? "strict" : "transport");
            bench.insert(0, c.card);
            QStringList options{"--cards", "1", "--countdown", "1", "--json"};
            if (strict) options << QStringLiteral("--strict");
            const QString record = QDir(folder.path()).filePath(QStringLiteral("TestSession.csv"));
            const qsizetype recorded = RecordLines(FileContent(record)).size();
            RunnerProcess runner(options, folder.path());
            // The card's record line is written when its verdict is shown; its result file
            // when it is taken out.
            ASSERT_TRUE(runner.waitFor("the card's verdict", [&] {
                return RecordLines(FileContent(record)).size() > recorded;
            }));
            bench.remove(0);
            const int status = runner.finish();
            const QJsonObject card = OnlyCard(runner);
            const QStringList log = ResultLines(folder.path(), card);
            EXPECT_EQ(card.value("verdictMode").toString(), strict ? "strict" : "transport");
            if (strict) {
                EXPECT_EQ(status, 3) << runner.err().toStdString();
                EXPECT_EQ(card.value("verdict").toString(), "FAILED");
                EXPECT_EQ(card.value("firstFailure").toString(), c.check);
                EXPECT_EQ(card.value("failedCommand").toString(), c.command);
                const qsizetype at = log.indexOf(QString::fromLatin1(c.logLine));
                ASSERT_GT(at, 0) << log.join(u'\n').toStdString();
                EXPECT_EQ(log.filter(QStringLiteral("Check failed")).size(), 1);
                // The failed check ends the card: its line is the log's last word.
                EXPECT_TRUE(log.mid(at + 1).join(QString()).trimmed().isEmpty())
                    << log.join(u'\n').toStdString();
                if (QByteArray(c.command) == "InitReader") {
                    EXPECT_EQ(card.value("commands").toInt(), 0);
                    EXPECT_TRUE(log[at - 2].startsWith(QStringLiteral("ATR:")));
                } else {
                    EXPECT_TRUE(log[at - 1].startsWith(QStringLiteral("Receive Data: ")))
                        << log[at - 1].toStdString();
                    EXPECT_TRUE(log[at - 1].contains(QString::fromLatin1(c.response)));
                }
            } else {
                EXPECT_EQ(status, 0) << runner.err().toStdString();
                EXPECT_EQ(card.value("verdict").toString(), "PASS");
                EXPECT_TRUE(card.value("firstFailure").toString().isEmpty());
                EXPECT_TRUE(log.filter(QStringLiteral("Check failed")).isEmpty());
            }
            for (const QString& file : QDir(folder.path()).entryList({"TestResult_*"})) {
                QFile::remove(QDir(folder.path()).filePath(file));
            }
        }
    }
}

// One command of the script held back by the card shows in the card's maximum, not in its
// median nor its 95th percentile, alike in the JSON and in the record.
TEST_F(VerdictOnBench, ASlowCommandShowsInTheCardsCommandTimes) {
    bench.insert(0, {"--slow-command", "7=400"});
    // 202 commands: one slow one lies above the 95th percentile's rank.
    RunnerProcess runner(
        {"--cards", "1", "--countdown", "1", "--json", "--no-save", "--loop-count", "99"},
        folder.path());
    EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();
    const QJsonObject times = OnlyCard(runner).value("commandMicros").toObject();
    const qint64 median = times.value("median").toInteger();
    const qint64 p95 = times.value("p95").toInteger();
    const qint64 max = times.value("max").toInteger();
    EXPECT_GE(max, 400000);
    EXPECT_GT(median, 0);
    EXPECT_LT(median, 400000);
    EXPECT_LT(p95, 400000);
    const QStringList record =
        RecordLines(FileContent(QDir(folder.path()).filePath(QStringLiteral("TestSession.csv"))));
    ASSERT_EQ(record.size(), 2);
    EXPECT_EQ(record[1].split(u',').mid(15),
              (QStringList{QString::number(median), QString::number(p95), QString::number(max)}));
}

// A card that refused the PIN is not sent it again by the auto reload, however long it
// stays in; the run goes on once it is out.
TEST_F(VerdictOnBench, ACardThatRefusedThePinGetsOneVerifyUntilItIsOut) {
    bench.insert(0, {"-v", "--pin-file", wrongPinFile()});
    // No end at a number of cards: a reload that finished the card must not end the run.
    RunnerProcess runner({"--countdown", "1", "--json", "--auto-reload", "--reload-delay", "2"},
                         folder.path());
    ASSERT_TRUE(runner.waitFor("the first VERIFY", [&] { return verifiesReceived() >= 1; }));
    // Without the guard, a reload every two seconds would have sent it ten times in these
    // twenty seconds.
    EXPECT_FALSE(runner.waitFor(
        "a second VERIFY", [&] { return verifiesReceived() >= 2; }, 20000));
    EXPECT_TRUE(runner.outLines().isEmpty()) << "the card's line waits for its removal";
    bench.remove(0);
    ASSERT_TRUE(runner.waitFor("the card's line", [&] { return !runner.outLines().isEmpty(); }));
    runner.signal(SIGTERM);
    EXPECT_EQ(runner.finish(), 0) << runner.err().toStdString();
    const QJsonObject card = OnlyCard(runner);
    EXPECT_EQ(card.value("note").toString(), "PIN refused");
    EXPECT_EQ(card.value("verdict").toString(), "PASS");
    EXPECT_EQ(verifiesReceived(), 1);
    EXPECT_EQ(cardLogLines().filter(QStringLiteral("< 63 C")).size(), 1);
}

}  // namespace
}  // namespace qel::e2e
