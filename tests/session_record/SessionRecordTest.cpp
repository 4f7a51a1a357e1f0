// The session record's lines, its file over several runs, names held by something else,
// a last line left without its line end, and the setting that turns it off.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "QtPrinting.h"
#include "RecordFiles.h"
#include "control/Settings.h"
#include "results/SessionRecord.h"

using qel::CardOutcome;
using qel::SessionRecord;

namespace {

// The header of files written before the verdict mode and the card's facts were recorded.
const QByteArray kOriginalHeader =
    "Time,Reader,ATR,Verdict,Seconds,Commands,First failure,At command,Responses not 90 00,"
    "Result file\r\n";
// The header written to a new file: the ten original columns, then eight more, 18 in all.
const QByteArray kHeader =
    "Time,Reader,ATR,Verdict,Seconds,Commands,First failure,At command,Responses not 90 00,"
    "Result file,Verdict mode,Note,ATR well formed,Protocols,Historical bytes,Command median "
    "us,Command 95th percentile us,Command max us\r\n";
// What a card of NumberedCard() adds in the columns after "Result file".
const QByteArray kNumberedCardFacts =
    ",transport,,yes,T=0 T=1,80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00,,,";

// The clock time is always the same, and only the offset changes. 3600 is rendered as +01:00,
// -12600 as -03:30 and 0 as +00:00.
QDateTime At(int offsetSeconds) {
    return QDateTime(QDate(2026, 12, 16), QTime(6, 5, 4), Qt::OffsetFromUTC, offsetSeconds);
}

// Commands are fixed at 52 and the ATR at four bytes, shown as "3B 8F 80 01". Responses not 90 00
// is 1 when a failure is given and 0 otherwise, which is the ",0," or ",1," in the expected lines.
CardOutcome Card(int offsetSeconds, const QString& reader, qel::Verdict verdict,
                 const QString& seconds, const QString& failure, const QString& command,
                 const QString& resultFile) {
    CardOutcome card;
    card.finishedAt = At(offsetSeconds);
    card.reader = reader;
    card.atr = QByteArray::fromHex("3b8f8001");
    card.verdict = verdict;
    card.secondsText = seconds;
    card.commandsSent = 52;
    card.firstFailure = failure;
    card.failedCommand = command;
    card.responsesNot9000 = failure.isEmpty() ? 0 : 1;
    card.resultFile = resultFile;
    return card;
}

// One card and the exact line it must become in the original ten columns.
struct LineCase {
    const char* name;
    CardOutcome card;
    QByteArray line;
};

}  // namespace

TEST(SessionRecordText, CardLinesQuoteWhatNeedsItAndCarryTheOffset) {
    const QString folder = QStringLiteral("/srv/bench");
    const auto pass = qel::Verdict::Pass;
    const auto failed = qel::Verdict::Failed;
    // Fields holding a comma, a quote, CR or LF are quoted, with inner quotes doubled. A result
    // file inside `folder` is written by its name alone. One outside it is written as a whole path
    // with ".." resolved, and quoted because of its comma.
    const std::vector<LineCase> cases{
        {"pass, east of UTC, failure columns empty",
         Card(3600, "Acme KVR480 00 00", pass, "0.0123", {}, {}, {}),
         "2026-12-16T06:05:04+01:00,Acme KVR480 00 00,3B 8F 80 01,PASS,0.0123,52,,,0,\r\n"},
        {"failed at a command, half an hour west",
         Card(-12600, "Acme KVR480 00 01", failed, "0.5", "XBR_PCSC_SCARDTRANSMIT_ERR", "SelectDF",
              {}),
         "2026-12-16T06:05:04-03:30,Acme KVR480 00 01,3B 8F 80 01,FAILED,0.5,52,"
         "XBR_PCSC_SCARDTRANSMIT_ERR,SelectDF,1,\r\n"},
        {"UTC itself as +00:00, decimal comma quoted",
         Card(0, "Acme KVR480 00 00", pass, "0,0123", {}, {}, {}),
         "2026-12-16T06:05:04+00:00,Acme KVR480 00 00,3B 8F 80 01,PASS,\"0,0123\",52,,,0,\r\n"},
        {"comma, quote and line breaks in the reader's name",
         Card(3600, "Acme, \"KVR\"\r\n480\n00", pass, "1", {}, {}, {}),
         "2026-12-16T06:05:04+01:00,\"Acme, \"\"KVR\"\"\r\n480\n00\",3B 8F 80 01,PASS,1,52,,,0,"
         "\r\n"},
        {"a result file in the record's folder by its name",
         Card(3600, "R", pass, "1", {}, {}, "/srv/bench/TestResult_0001.log"),
         "2026-12-16T06:05:04+01:00,R,3B 8F 80 01,PASS,1,52,,,0,TestResult_0001.log\r\n"},
        {"one elsewhere by its whole path",
         Card(3600, "R", pass, "1", {}, {}, "/home/op/run/../card,1.log"),
         "2026-12-16T06:05:04+01:00,R,3B 8F 80 01,PASS,1,52,,,0,\"/home/op/card,1.log\"\r\n"},
    };
    // The locale of the operator's numbers has no say in the time's digits.
    const QLocale before;
    // A default locale other than the one in place, to show that the time's digits are not
    // formatted through it.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Original columns, so each line stops after Result file.
        EXPECT_EQ(qel::SessionRecordCardLine(c.card, folder, qel::RecordColumns::Original), c.line);
        // What a spreadsheet reads back is the card's own text again.
        const auto records = ParseCsv(c.line);
        // Reading the line back must give one record whose reader and seconds fields are the
        // card's own text, quotes and line breaks included.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].value(1), c.card.reader);
        EXPECT_EQ(records[0].value(4), c.card.secondsText);
    }
    // Puts back the locale saved before the loop, for the tests after this one.
    QLocale::setDefault(before);
}

TEST(SessionRecordText, TheAddedColumnsTellModeNoteAnswerToResetAndCommandTimes) {
    struct Row {
        const char* why;
        qel::CardOutcome card;
        QStringList added;
    };
    // Command times 120, 300 and 9000 appear, in that order, in the median, 95th percentile and
    // max columns.
    qel::CardOutcome timed = NumberedCard(1, "R");
    timed.commandTimes = qel::CommandTimes{120, 300, 9000};
    qel::CardOutcome refused = NumberedCard(1, "R");
    // Strict mode and a note show up in the first two added columns. Zero bytes after the card's
    // bytes turn "ATR well formed" into "ATR length" and leave protocols and historical bytes
    // empty.
    refused.verdictMode = qel::VerdictMode::Strict;
    refused.note = QStringLiteral("PIN refused");
    refused.atr = QByteArray::fromHex("3B8F800151454C2056434152442031  2E322E3027") +
                  QByteArray(13, '\0');  // the card's bytes, then a removal's zeros
    // Printable historical bytes are shown as text rather than as hex.
    qel::CardOutcome virtualCard = NumberedCard(1, "R");
    virtualCard.atr = QByteArray::fromHex("3B8F800151454C2056434152442031  2E322E3027");
    qel::CardOutcome noPowerUp = NumberedCard(1, "R");
    // With no ATR at all, every ATR column stays empty, not just the protocols.
    noPowerUp.atr.clear();
    const Row rows[] = {
        {"transport, a good card, its times",
         timed,
         {"transport", "", "yes", "T=0 T=1", "80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00", "120",
          "300", "9000"}},
        {"strict, the PIN refused, zeros after the answer to reset",
         refused,
         {"strict", "PIN refused", "ATR length", "", "", "", "", ""}},
        {"printable historical bytes as text",
         virtualCard,
         {"transport", "", "yes", "T=0 T=1", "QEL VCARD 1.2.0", "", "", ""}},
        {"no power-up, no answer to reset", noPowerUp, {"transport", "", "", "", "", "", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto records = ParseCsv(qel::SessionRecordCardLine(row.card, {}));
        ASSERT_EQ(records.size(), 1u);
        // Index 10 is the first column after Result file, so only the eight added columns are
        // compared.
        EXPECT_EQ(records[0].mid(10), row.added);
        // Each line must have as many fields as the current header.
        EXPECT_EQ(records[0].size(), ParseCsv(kHeader)[0].size());
    }
}

// The columns of new lines follow the header a file already has. The original header, whether
// ended by CR LF or by LF alone, keeps lines to ten columns. Any other header, one with a column
// added by hand included, gets the current columns.
TEST(SessionRecordFile, AFileBegunWithTheOriginalHeaderKeepsItsColumns) {
    struct Row {
        const char* why;
        QByteArray content;
        qel::RecordColumns columns;
    };
    const QByteArray original =
        qel::SessionRecordCardLine(NumberedCard(1, "R"), {}, qel::RecordColumns::Original);
    // The same content as a spreadsheet might save it, with each CR LF turned into LF.
    QByteArray lfOnly = kOriginalHeader + original;
    lfOnly.replace("\r\n", "\n");
    QByteArray edited = kOriginalHeader;
    edited.replace("Result file", "Result file,Operator");
    const Row rows[] = {
        {"the original header alone", kOriginalHeader, qel::RecordColumns::Original},
        {"the original header and a card", kOriginalHeader + original,
         qel::RecordColumns::Original},
        {"saved by a spreadsheet with LF alone", lfOnly, qel::RecordColumns::Original},
        {"a column a person added by hand", edited, qel::RecordColumns::Current},
        {"the current header", kHeader, qel::RecordColumns::Current},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const QTemporaryDir dir;
        // The record is made before the file is written, so the expected lines show that the
        // header is read when appending, not when constructing.
        SessionRecord record(dir.path());
        ASSERT_TRUE(WriteAll(RecordFile(dir.path()), row.content));
        CardOutcome card = NumberedCard(2, "R");
        EXPECT_EQ(record.appendCard(card), std::nullopt);
        card.resultFile = dir.filePath("TestResult_0002.log");
        EXPECT_EQ(record.appendSaved(card), std::nullopt);
        // The card line went out before the card had a result file, so its Result file field is
        // empty. The expected line is built with the file set and its name then removed. The saved
        // line follows on a line of its own.
        EXPECT_EQ(ReadAll(RecordFile(dir.path())),
                  row.content +
                      qel::SessionRecordCardLine(card, dir.path(), row.columns)
                          .replace("TestResult_0002.log", "") +
                      qel::SessionRecordSavedLine(card, dir.path(), row.columns));
    }
}

// A second SessionRecord on the same folder must not write the header again. A save for the first
// card is appended after the second card's line.
TEST(SessionRecordFile, HeaderOnceAcrossRunsAndTheSaveOnALineOfItsOwn) {
    const QTemporaryDir dir;
    CardOutcome first = NumberedCard(1, QStringLiteral("Acme KVR480 00 00"));
    {
        SessionRecord record(dir.path());
        EXPECT_EQ(record.appendCard(first), std::nullopt);
    }
    const QByteArray afterFirstRun = ReadAll(dir.filePath("TestSession.csv"));
    SessionRecord record(dir.path());
    const CardOutcome second = NumberedCard(2, QStringLiteral("Acme KVR480 00 00"));
    EXPECT_EQ(record.appendCard(second), std::nullopt);
    first.resultFile = dir.filePath("TestResult_0001.log");
    EXPECT_EQ(record.appendSaved(first), std::nullopt);

    // NumberedCard's ATR as the record spells it: upper-case hex bytes separated by spaces.
    const QByteArray atr = "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A";
    // The offset 3600 of NumberedCard shows as +01:00. The 1 after the seconds is the card's
    // number in the commands column.
    const QByteArray line1 = "2026-12-16T06:00:00+01:00,Acme KVR480 00 00," + atr +
                             ",PASS,0.0123,1,,,0," + kNumberedCardFacts + "\r\n";
    QByteArray line2 = line1;
    // The second card differs only in the commands column.
    line2.replace(",1,,,0,", ",2,,,0,");
    EXPECT_EQ(afterFirstRun, kHeader + line1);
    // The saved line has SAVED as its verdict, leaves seconds, commands and the failure columns
    // empty, names the result file, and leaves all eight added columns empty.
    EXPECT_EQ(ReadAll(RecordFile(dir.path())),
              kHeader + line1 + line2 + "2026-12-16T06:00:00+01:00,Acme KVR480 00 00," + atr +
                  ",SAVED,,,,,,TestResult_0001.log,,,,,,,,\r\n");
}

TEST(SessionRecordFile, SwitchedOffWritesNothing) {
    const QTemporaryDir dir;
    // The second argument false turns the record off: appending still reports no problem, and the
    // file is never created.
    SessionRecord record(dir.path(), false);
    EXPECT_EQ(record.appendCard(NumberedCard(1, "R")), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(RecordFile(dir.path())));
}

// Each holder takes the record's name after the SessionRecord exists. The first append reports the
// reason, the second is silent, and neither writes through a link: a dangling link's target is
// never created, and a linked file's text is left as it was.
TEST(SessionRecordFile, ANameHeldByAnythingButAFileFailsOnceAndIsNeverFollowed) {
    struct Holder {
        const char* name;
        const char* reason;
        bool (*make)(const QString& path, const QString& elsewhere);
    };
    const std::vector<Holder> holders{
        {"folder", "Is a directory",
         [](const QString& path, const QString&) { return QDir().mkdir(path); }},
        {"dangling link", "a symbolic link holds the name",
         [](const QString& path, const QString& elsewhere) {
             // QFile::link takes the target first, then the name of the link it creates.
             return QFile::link(elsewhere + "/absent.csv", path);
         }},
        {"link to a file", "a symbolic link holds the name",
         [](const QString& path, const QString& elsewhere) {
             return WriteAll(elsewhere + "/target.csv", "kept\n") &&
                    QFile::link(elsewhere + "/target.csv", path);
         }},
        {"FIFO", "not a regular file",
         [](const QString& path, const QString&) {
             // A FIFO opened for writing could block with no reader, and the test expects this to
             // be reported as not a regular file.
             return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
         }},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        const QTemporaryDir dir;
        const QTemporaryDir elsewhere;
        SessionRecord record(dir.path());
        ASSERT_TRUE(holder.make(RecordFile(dir.path()), elsewhere.path()));

        EXPECT_EQ(record.appendCard(NumberedCard(1, "R")),
                  QStringLiteral("Session record NOT written: %1 (%2)")
                      .arg(RecordFile(dir.path()), QString::fromLatin1(holder.reason)));
        EXPECT_EQ(record.appendCard(NumberedCard(2, "R")), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("absent.csv")));
        // Only the "link to a file" holder creates target.csv.
        if (QFileInfo::exists(elsewhere.filePath("target.csv"))) {
            EXPECT_EQ(ReadAll(elsewhere.filePath("target.csv")), "kept\n");
        }
    }
}

// After a failure, later ones stay silent until a line has been written. Here the third card goes
// through once the folder is gone, so the fourth card's failure is reported again.
TEST(SessionRecordFile, AFailureIsToldAgainOnlyAfterALineHasGoneThrough) {
    const QTemporaryDir dir;
    SessionRecord record(dir.path());
    ASSERT_TRUE(QDir().mkdir(RecordFile(dir.path())));
    EXPECT_NE(record.appendCard(NumberedCard(1, "R")), std::nullopt);
    EXPECT_EQ(record.appendCard(NumberedCard(2, "R")), std::nullopt);
    ASSERT_TRUE(QDir().rmdir(RecordFile(dir.path())));
    EXPECT_EQ(record.appendCard(NumberedCard(3, "R")), std::nullopt);
    ASSERT_TRUE(QFile::remove(RecordFile(dir.path())) && QDir().mkdir(RecordFile(dir.path())));
    EXPECT_NE(record.appendCard(NumberedCard(4, "R")), std::nullopt);
}

// Nothing the file holds is ever taken away. A last line without its line end (a writer
// killed in the middle of it, a text editor's save) is ended and kept, the new line on a
// line of its own after it; quotes, whether a kill or a person left them open, never reach
// back over line ends that are there.
TEST(SessionRecordFile, EveryByteStaysAndTheNextLineStartsALineOfItsOwn) {
    // A reader's name with a quote, a comma and CR LF, so cuts can fall inside a quoted field.
    const QString oddReader = QStringLiteral("Acme \"KVR480\"\r\n00, 00");
    const QByteArray odd = qel::SessionRecordCardLine(NumberedCard(1, oddReader), {});
    const QByteArray plain = qel::SessionRecordCardLine(NumberedCard(1, "Acme KVR480 00 00"), {});
    // The offset just past the LF inside the quoted name. afterBreak - 2 cuts before that CR,
    // while afterBreak ends the file on that CR LF.
    const qsizetype afterBreak = odd.indexOf('\n') + 1;
    QByteArray strayQuote = kHeader;
    // Forty lines after the header. Card 2's reader gets a quote that is never closed, and that
    // card's line is the third line of the 41.
    for (int card = 1; card <= 40; ++card) {
        QByteArray line = qel::SessionRecordCardLine(NumberedCard(card, "Acme KVR480 00 00"), {});
        if (card == 2) line.replace("Acme KVR480", "Acme \"KVR480");
        strayQuote += line;
    }
    QByteArray lfOnly = kHeader + plain + plain;
    lfOnly.replace("\r\n", "\n");
    struct Kept {
        const char* name;
        QByteArray content;
        QByteArray lineEnd;  // what ends the last line before the new one
    };
    // The expected line end follows only the file's last bytes: nothing after LF, LF after a lone
    // CR, and CR LF otherwise. This holds even when that last LF is inside a quoted field or after
    // a stray quote.
    const std::vector<Kept> cases{
        {"whole lines", kHeader + odd, ""},
        {"a line cut outside quotes", kHeader + odd + odd.left(20), "\r\n"},
        {"cut inside the quoted name before its line break",
         kHeader + odd + odd.left(afterBreak - 2), "\r\n"},
        {"cut inside the quoted name after its line break", kHeader + odd + odd.left(afterBreak),
         ""},
        {"cut after the closing quote", kHeader + odd + odd.left(odd.indexOf(",3B")), "\r\n"},
        {"cut between CR and LF", kHeader + plain.chopped(1), "\n"},
        {"a whole record without its line end", kHeader + plain.chopped(2), "\r\n"},
        {"only part of the header", kHeader.left(10), "\r\n"},
        {"a stray quote typed into line 3 of 41", strayQuote, ""},
        {"the same saved without its last line end", strayQuote.chopped(2), "\r\n"},
        {"a blank line", kHeader + plain + "\r\n" + plain, ""},
        {"a spreadsheet's LF-only save", lfOnly, ""},
        {"the same without its last line end", lfOnly.chopped(1), "\r\n"},
    };
    for (const Kept& c : cases) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir dir;
        SessionRecord record(dir.path());
        ASSERT_TRUE(WriteAll(RecordFile(dir.path()), c.content));
        const CardOutcome next = NumberedCard(2, oddReader);
        EXPECT_EQ(record.appendCard(next), std::nullopt);
        EXPECT_EQ(record.appendSaved(next), std::nullopt);
        // Lines follow the form of the header the file has.
        const auto columns = qel::ColumnsOfHeader(c.content.left(c.content.indexOf('\n') + 1));
        EXPECT_EQ(ReadAll(RecordFile(dir.path())),
                  c.content + c.lineEnd + qel::SessionRecordCardLine(next, {}, columns) +
                      qel::SessionRecordSavedLine(next, {}, columns));
    }
}

// An absent file or key leaves the record on. true, on and 1 turn it on, and false, off, 0 and no
// turn it off, in any letter case. Any other value, a list or an empty value is a problem. The
// same file may hold other keys such as TestCardPin.
TEST(SessionRecordSetting, SharesThePinsFileOnByDefault) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no file
        bool on;
        bool error;
    };
    const std::vector<Case> cases{
        {"no file", nullptr, true, false},
        {"no key, only the PIN", "[General]\nTestCardPin=12345678\n", true, false},
        {"true", "[General]\nTestCardPin=12345678\nSessionRecord=true\n", true, false},
        {"On", "[General]\nSessionRecord=On\n", true, false},
        {"1", "[General]\nSessionRecord=1\n", true, false},
        {"false", "[General]\nSessionRecord=false\n", false, false},
        {"OFF", "[General]\nSessionRecord=OFF\n", false, false},
        {"0", "[General]\nSessionRecord=0\n", false, false},
        {"no", "[General]\nSessionRecord=no\n", false, false},
        {"a word", "[General]\nSessionRecord=maybe\n", false, true},
        {"a list", "[General]\nSessionRecord=on, off\n", false, true},
        {"empty", "[General]\nSessionRecord=\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        if (c.ini != nullptr) {
            ASSERT_TRUE(WriteAll(path, c.ini));
        }
        // std::nullopt as the first argument; the settings come only from `path`.
        const qel::LoadedSettings loaded = qel::ReadSettings(std::nullopt, path);
        const QString problem =
            loaded.firstProblem({qel::Setting::SessionRecord}).value_or(QString());
        // A setting that is not usable stops the start-up: no record is written then.
        EXPECT_EQ(loaded.settings.sessionRecord && problem.isEmpty(), c.on);
        EXPECT_EQ(!problem.isEmpty(), c.error) << qPrintable(problem);
        if (c.error) {
            EXPECT_EQ(
                problem,
                QStringLiteral(
                    "SessionRecord in %1 must be true or false (1 or 0, on or off, yes or no).")
                    .arg(path));
        }
    }
    // A directory where the settings file should be is reported as a file that cannot be read, not
    // as a missing file.
    const QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("settings.ini"));
    EXPECT_EQ(qel::ReadSettings(std::nullopt, dir.filePath("settings.ini"))
                  .firstProblem({qel::Setting::SessionRecord}),
              QStringLiteral("Cannot read %1.").arg(dir.filePath("settings.ini")));
}
