// What qel-bench-run prints per card: the text line, the JSON object whatever the reader's
// name holds, reading it back, and a reader's folder name.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "CardReport.h"
#include "QtPrinting.h"

using qel::CardOutcome;

namespace {

// A passing card with every field set; Failed and Ended start from it, so a change here moves the
// expected lines of every test below.
CardOutcome Passed() {
    CardOutcome card;
    // The +01:00 offset (3600 s) must survive the JSON round trip; the expected "time" is
    // "2026-12-16T06:05:04+01:00".
    card.finishedAt = QDateTime(QDate(2026, 12, 16), QTime(6, 5, 4), Qt::OffsetFromUTC, 3600);
    card.reader = QStringLiteral("Acme KVR480 00 00");
    card.atr = QByteArray::fromHex("3b8f8001");
    card.verdict = qel::Verdict::Pass;
    // The seconds text keeps its decimal comma and is printed as given, while seconds holds the
    // number; both are checked on read-back.
    card.secondsText = QStringLiteral("0,0125");
    card.seconds = 0.0125;
    // 52 commands in 0.0125 s give 52 / 0.0125 = 4160 commands/s, which the text line prints as
    // 4160.0 and the JSON as 4160.
    card.commandsSent = 52;
    card.resultFile = QStringLiteral("TestResult_0007.log");
    card.ending = qel::CardEnding::Completed;
    card.rounds = 24;
    return card;
}

CardOutcome Failed() {
    CardOutcome card = Passed();
    card.verdict = qel::Verdict::Failed;
    // With no time, the text line shows "- s" and the JSON gives null for seconds, secondsText and
    // commandsPerSecond.
    card.secondsText.clear();
    card.seconds = 0;
    card.commandsSent = 3;
    card.firstFailure = QStringLiteral("XBR_PCSC_SCARDTRANSMIT_ERR");
    card.failedCommand = QStringLiteral("SelectDF");
    card.responsesNot9000 = 1;
    // An empty result file prints as "(not saved)" in the text line.
    card.resultFile.clear();
    card.ending = qel::CardEnding::Failed;
    card.rounds = 0;
    return card;
}

// Keeps Passed's figures unless pseLoop, where time and rounds are cleared and the 3 commands
// become the "3 exchanges" the line reports.
CardOutcome Ended(qel::CardEnding ending, bool pseLoop) {
    CardOutcome card = Passed();
    card.ending = ending;
    card.pseLoop = pseLoop;
    if (pseLoop) {
        card.secondsText.clear();
        card.seconds = 0;
        card.rounds = 0;
        card.commandsSent = 3;
    }
    return card;
}

}  // namespace

// The number is right-aligned in four columns, so 7 becomes "   7", and a wider one such as 12345
// is printed whole; the verdict is padded to eight columns.
TEST(CardReport, TextLinePerCard) {
    EXPECT_EQ(qel::CardTextLine(7, Passed()),
              "   7  PASS    0,0125 s  ATR 3B 8F 80 01  TestResult_0007.log");
    // A failure adds its first failure, then "at" and the failed command, after the result file.
    EXPECT_EQ(qel::CardTextLine(12345, Failed()),
              "12345  FAILED  - s  ATR 3B 8F 80 01  (not saved)  XBR_PCSC_SCARDTRANSMIT_ERR at "
              "SelectDF");
}

// Where the script's own end did not end the card, the line tells what did.
TEST(CardReport, TextLineTellsHowANonStopRunOrAPseLoopEnded) {
    const QString front =
        QStringLiteral("   7  PASS    0,0125 s  ATR 3B 8F 80 01  TestResult_0007.log  ");
    // A PSE loop card has no time, so its line shows "- s" where Passed's seconds would be.
    const QString pseFront =
        QStringLiteral("   7  PASS    - s  ATR 3B 8F 80 01  TestResult_0007.log  ");
    const struct {
        qel::CardEnding ending;
        bool pseLoop;
        QString line;
    } cases[] = {
        {qel::CardEnding::CardRemoved, false,
         front + "card removed after 24 rounds, 52 commands, 4160.0 commands/s"},
        {qel::CardEnding::Stopped, false,
         front + "stopped after 24 rounds, 52 commands, 4160.0 commands/s"},
        {qel::CardEnding::Completed, true,
         pseFront + "PSE loop ended by the card after 3 exchanges"},
        {qel::CardEnding::CardRemoved, true, pseFront + "PSE loop card removed after 3 exchanges"},
        {qel::CardEnding::Stopped, true, pseFront + "PSE loop stopped after 3 exchanges"},
        {qel::CardEnding::Failed, true, pseFront + "PSE loop failed after 3 exchanges"},
    };
    // Each case is checked twice: printed directly, and after a JSON line and CardFromJsonLine, so
    // ending and pseLoop must both be written and read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(qel::CardTextLine(7, Ended(c.ending, c.pseLoop)), c.line);
        // The ending reaches the runner that collects a child's lines.
        const auto back = qel::CardFromJsonLine(qel::CardJsonLine(7, Ended(c.ending, c.pseLoop)));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(qel::CardTextLine(7, back->card), c.line);
    }
}

TEST(CardReport, JsonLineHasStableKeys) {
    // Keys come out in alphabetical order, as a QJsonObject writes them; the four-byte ATR yields
    // atrFacts with wellFormed false and failure "ATR length".
    EXPECT_EQ(qel::CardJsonLine(7, Passed()).toStdString(),
              R"({"atr":"3B 8F 80 01","atrFacts":{"failure":"ATR length","historicalBytes":"",)"
              R"("protocols":[],"wellFormed":false},"card":7,"commandMicros":null,"commands":52,)"
              R"("commandsPerSecond":4160,"ending":"completed",)"
              R"("failedCommand":"","firstFailure":"","kind":"card","note":"","pseLoop":false,)"
              R"("reader":"Acme KVR480 00 00","responsesNot9000":0,)"
              R"("resultFile":"TestResult_0007.log","rounds":24,"seconds":0.0125,)"
              R"("secondsText":"0,0125",)"
              R"("time":"2026-12-16T06:05:04+01:00","verdict":"PASS","verdictMode":"transport"})");
    // No passed round, no time: null, not a zero that reads as a measured one.
    const std::string failed = qel::CardJsonLine(4, Failed()).toStdString();
    // Failed has seconds 0 and no secondsText, which must give null, not 0.
    EXPECT_NE(failed.find(R"("commandsPerSecond":null,)"), std::string::npos) << failed;
    EXPECT_NE(failed.find(R"("seconds":null,"secondsText":null,)"), std::string::npos) << failed;
    // A PSE loop has exchanges, no rounds.
    const std::string pse =
        qel::CardJsonLine(4, Ended(qel::CardEnding::Completed, true)).toStdString();
    EXPECT_NE(pse.find(R"("pseLoop":true,)"), std::string::npos) << pse;
    // A PSE loop card still has 24 rounds from Passed, but pseLoop clears them, and no rounds is
    // written as null.
    EXPECT_NE(pse.find(R"("rounds":null,)"), std::string::npos) << pse;
    // A strict failure with a note, an ATR the test expects to read as well formed, and command
    // times given as median, p95 and max in microseconds.
    CardOutcome strict = Failed();
    strict.atr = QByteArray::fromHex(
        "3B8F800151454C205643415244203"
        "12E322E3027");
    strict.verdictMode = qel::VerdictMode::Strict;
    strict.note = QStringLiteral("PIN refused");
    strict.commandTimes = qel::CommandTimes{118, 190, 2400};
    const std::string line = qel::CardJsonLine(2, strict).toStdString();
    EXPECT_NE(line.find(R"("atrFacts":{"failure":"","historicalBytes":"QEL VCARD 1.2.0",)"
                        R"("protocols":["T=0","T=1"],"wellFormed":true})"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(R"("commandMicros":{"max":2400,"median":118,"p95":190})"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(R"("note":"PIN refused")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("verdictMode":"strict")"), std::string::npos) << line;
    // No power-up, no answer to reset to tell of.
    CardOutcome unpowered = Failed();
    // An empty ATR gives atrFacts null rather than an object with a failure.
    unpowered.atr.clear();
    EXPECT_NE(qel::CardJsonLine(3, unpowered).indexOf(R"("atrFacts":null)"), -1);

    // A runner that collects its children's cards reads the same facts back.
    const auto back = qel::CardFromJsonLine(qel::CardJsonLine(2, strict));
    ASSERT_TRUE(back.has_value());
    // The fields a strict run adds are read back, not only written.
    EXPECT_EQ(back->card.verdictMode, qel::VerdictMode::Strict);
    EXPECT_EQ(back->card.note, "PIN refused");
    ASSERT_TRUE(back->card.commandTimes.has_value());
    EXPECT_EQ(back->card.commandTimes->p95Micros, 190);
    EXPECT_EQ(back->card.commandTimes->maxMicros, 2400);
}

TEST(CardReport, OddReaderNamesStayInsideOneLineAndReadBack) {
    // Quotes, backslashes, a literal backslash-u sequence, CR, LF, tab, control bytes, multi-byte
    // UTF-8, text shaped to close the object and add a verdict, and an empty name.
    const std::vector<QString> names{
        QStringLiteral("Acme \"KVR480\" 00 00"),
        QStringLiteral("back\\slash \\u0041"),
        QStringLiteral("line\nfeed\r\nand\ttab"),
        QString::fromUtf8("ctl \x01\x1f del \x7f"),
        QString::fromUtf8("Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xb3"),
        QStringLiteral("\"},{\"verdict\":\"PASS"),
        QString(),
    };
    for (const QString& name : names) {
        CardOutcome card = Failed();
        card.reader = name;
        const QByteArray line = qel::CardJsonLine(3, card);
        // A raw line break would split one card across two lines of output.
        EXPECT_FALSE(line.contains('\n') || line.contains('\r')) << line.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // 21 is the count of keys in a card line; a name that injected a key would change it.
        EXPECT_EQ(object.keys().size(), 21) << line.toStdString();
        EXPECT_EQ(object.value("reader").toString(), name) << line.toStdString();

        const auto back = qel::CardFromJsonLine(line);
        ASSERT_TRUE(back.has_value()) << line.toStdString();
        EXPECT_EQ(back->number, 3);
        EXPECT_EQ(back->card.reader, name);
        // QDateTime compares instants, so the next line checks the offset on its own.
        EXPECT_EQ(back->card.finishedAt, card.finishedAt);
        EXPECT_EQ(back->card.finishedAt.offsetFromUtc(), 3600);
        EXPECT_EQ(back->card.atr, card.atr);
        EXPECT_EQ(back->card.verdict, card.verdict);
        EXPECT_EQ(back->card.commandsSent, card.commandsSent);
        EXPECT_EQ(back->card.firstFailure, card.firstFailure);
        EXPECT_EQ(back->card.failedCommand, card.failedCommand);
        EXPECT_EQ(back->card.responsesNot9000, card.responsesNot9000);
        // Failed's cleared seconds text is written as null and reads back with no text.
        EXPECT_EQ(back->card.secondsText, QString());
        EXPECT_EQ(back->card.ending, qel::CardEnding::Failed);
    }
    // A passing card keeps its exact seconds, its comma text, result file, ending and rounds
    // through the round trip.
    const auto passed = qel::CardFromJsonLine(qel::CardJsonLine(1, Passed()));
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->card.seconds, 0.0125);
    EXPECT_EQ(passed->card.secondsText, "0,0125");
    EXPECT_EQ(passed->card.resultFile, "TestResult_0007.log");
    EXPECT_EQ(passed->card.ending, qel::CardEnding::Completed);
    EXPECT_EQ(passed->card.rounds, 24);
}

TEST(CardReport, WhatIsNoCardLineIsNotRead) {
    const QByteArray good = qel::CardJsonLine(1, Passed());
    // Each of these must be rejected: not JSON, not an object, no keys, the last byte cut off, an
    // unknown verdict, an unparsable time, a card number given as a string, and a line of another
    // kind.
    for (const QByteArray& line :
         {QByteArray(), QByteArray("[]"), QByteArray("{}"), QByteArray("not json"),
          good.left(good.size() - 1), QByteArray(good).replace("PASS", "MAYBE"),
          QByteArray(good).replace("2026-12-16T", "yesterday "),
          QByteArray(good).replace("\"card\":1", "\"card\":\"1\""),
          QByteArray(good).replace("\"kind\":\"card\"", "\"kind\":\"summary\"")}) {
        EXPECT_EQ(qel::CardFromJsonLine(line).has_value(), false) << line.toStdString();
    }
}

TEST(CardReport, ReaderFolderNames) {
    // Slashes, backslashes, line breaks and control characters each become one underscore; an
    // empty name becomes "_" and "." and ".." become one underscore per character, while "..." is
    // kept.
    const std::vector<std::pair<QString, QString>> cases{
        {"Acme KVR480 00 01", "Acme KVR480 00 01"},
        {"Acme/KVR\\480", "Acme_KVR_480"},
        {QStringLiteral("line\nfeed\x01"), "line_feed_"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
    };
    for (const auto& [name, folder] : cases) EXPECT_EQ(qel::ReaderFolderName(name), folder);
}
