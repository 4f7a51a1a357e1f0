// Scripts as a lab writes them: what reads and to which items, and what is refused at which
// line and column with what words.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "ScriptText.h"

namespace qel::script::test {
namespace {

// One script text and the single result expected from reading it back.
struct Case {
    const char* name;
    QByteArray text;
    std::string expected;  // the printed items, or "LINE:COLUMN: MESSAGE"
};

// Names a case by its name only, since its text can run to several hundred bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Builds long scripts: Repeat("AA ", 255) is 765 bytes.
QByteArray Repeat(const char* piece, int count) {
    return QByteArray(piece).repeated(count);
}

class ScriptReads : public ::testing::TestWithParam<Case> {};

// ReadBack gives either the printed items or the error with its place, so one comparison covers
// good and bad scripts.
TEST_P(ScriptReads, ToTheItemsOrThePlaceItStops) {
    EXPECT_EQ(ReadBack(GetParam().text), GetParam().expected) << GetParam().name;
}

// The printed form upper-cases and spaces every byte, puts the status list before the data list,
// and drops comments, the BOM and CR. Resets print as shown: RST and plain or warm reset as reset,
// OFF as reset cold. Nothing after exit is read. The longest command is 4 + 1 + 255 + 1 = 261
// bytes; with the PIN counted as 8 bytes, 253 + 8 also makes 261.
const Case kGood[] = {
    {"spaced", "00 A4 04 00 07 A0 00 00 00 03 10 10 00\n",
     "00 A4 04 00 07 A0 00 00 00 03 10 10 00\n"},
    {"run together, lower case, CMD", "cmd 00a40400070a\n", "00 A4 04 00 07 0A\n"},
    {"expectations", "00 A4 04 00 (90 00, 61 XX, 6A 82) [6F XX 84 07 XX*]",
     "00 A4 04 00 (90 00, 61 XX, 6A 82) [6F XX 84 07 XX*]\n"},
    {"data before status, packed, nibbles", "00 B0 00 00 [6fxX] (6x xx,9000)",
     "00 B0 00 00 (6X XX, 90 00) [6F XX]\n"},
    {"no data expected", "00 B0 00 00 []", "00 B0 00 00 []\n"},
    {"comment lines only", "# header\n\nREM x\n00 B0 00 00 # why\n", "00 B0 00 00\n"},
    {"continued, a comment between", "00 A4 \\\n# skipped\n04 00\\\n (90 00)\n",
     "00 A4 04 00 (90 00)\n"},
    {"BOM, tabs, CR LF",
     "\xEF\xBB\xBF"
     "00\tA4 04 00\t(9000)\r\nexit\r\n",
     "00 A4 04 00 (90 00)\n"},
    {"resets", "reset\nRST\nreset cold\nOFF\nReset Warm\n00 A4 04 00",
     "reset\nreset\nreset cold\nreset cold\nreset\n00 A4 04 00\n"},
    {"nothing read after exit", "00 A4 04 00\n  EXIT  \n((( not read\n", "00 A4 04 00\n"},
    {"loop body", "00 A4 04 00\nloop\n00 B2 01 0C 00\n", "00 A4 04 00\nLOOP\n00 B2 01 0C 00\n"},
    {"PSE on its line and before CMD", "PSE\n00 B2 01 0C 00\npse CMD 00 b2 01 0c 00 (90 00)",
     "PSE 00 B2 01 0C 00\nPSE 00 B2 01 0C 00 (90 00)\n"},
    // The example of scriptor's manual page, as it stands.
    {"scriptor's example",
     "# reset the card\nreset\n\n# Select MF 3F00\nA0 A4 00 00 02 3F 00\n\n# Get Response\n"
     "# 17 is the value of second SW from the previous command\nA0 C0 00 00 17\n",
     "reset\nA0 A4 00 00 02 3F 00\nA0 C0 00 00 17\n"},
    {"PIN", "00200080 08${PIN}", "00 20 00 80 08 ${PIN}\n"},
    {"the longest command", "00 D6 00 00 FF " + Repeat("AA ", 255) + "00",
     "00 D6 00 00 FF " + Repeat("AA ", 255).toStdString() + "00\n"},
    {"the longest command with the PIN", Repeat("00 ", 253) + "${PIN}",
     Repeat("00 ", 253).toStdString() + "${PIN}\n"},
};
INSTANTIATE_TEST_SUITE_P(Good, ScriptReads, ::testing::ValuesIn(kGood));

// Lines and columns start at 1, and columns count bytes on the physical line, with the BOM not
// counted and a tab as one column. 262 repeats of "00 " fail at the 262nd byte, column 3 * 261 + 1
// = 784; 254 bytes plus the PIN's 8 make 262, reported at the PIN's column 763. CR alone does not
// end a line, so the CR at column 12 is the stray character.
const Case kBad[] = {
    {"stray word after bytes", "00 A4 04 00 ZZ", "1:13: expected a hex byte, a '(' or a '['"},
    {"odd hex digits", "00 A4 0 04", "1:8: expected a second hex digit"},
    {"odd run together", "00A404000", "1:10: expected a second hex digit"},
    {"unknown word", "hello 00",
     "1:1: expected a hex byte or one of CMD, PSE, reset, RST, OFF, LOOP, exit"},
    {"REM is a word of its own", "# a\nRemark: 00 B0 00 00",
     "2:1: expected a hex byte or one of CMD, PSE, reset, RST, OFF, LOOP, exit"},
    {"keyword glued to a sign", "00 B0 00 00\nLOOP:",
     "2:1: expected a hex byte or one of CMD, PSE, reset, RST, OFF, LOOP, exit"},
    {"empty command", "CMD", "1:4: expected a hex byte"},
    {"short command", "00 A4 04 (90 00)",
     "1:10: expected at least 4 bytes in a command (CLA INS P1 P2)"},
    {"long command", Repeat("00 ", 262), "1:784: expected at most 261 bytes in a command"},
    {"long with the PIN", Repeat("00 ", 254) + "${PIN}",
     "1:763: expected at most 261 bytes in a command"},
    {"expectation alone", "(90 00)", "1:1: expected a command before the expected answer"},
    {"status list open", "00 A4 04 00 (90 00", "1:19: expected a ',' or a ')'"},
    {"status word of one byte", "00 A4 04 00 (90)", "1:16: expected the status word's second byte"},
    {"empty status list", "00 A4 04 00 ()", "1:14: expected a status word (hex, X for any digit)"},
    {"status nibble", "00 A4 04 00 (9Z 00)", "1:15: expected a second hex digit or X"},
    {"two status lists", "00 A4 04 00 (90 00) (61 XX)",
     "1:21: expected a '[' or the end of the line"},
    {"two data lists", "00 A4 04 00 [6F] [6F]", "1:18: expected a '(' or the end of the line"},
    {"both, then more", "00 A4 04 00 [] (90 00) 00", "1:24: expected the end of the line"},
    {"bytes after XX*", "00 A4 04 00 [XX* 00]", "1:18: expected a ']' after XX*"},
    {"star after a byte", "00 A4 04 00 [6X*]", "1:14: expected XX before '*'"},
    {"data list open", "00 A4 04 00 [6F", "1:16: expected a hex byte, XX or a ']'"},
    {"PIN open", "00 20 00 80 08 ${PIN", "1:21: expected a '}'"},
    {"other name", "00 20 00 80 08 ${CODE}", "1:18: expected PIN, the one name a script knows"},
    {"PIN's case", "00 20 00 80 08 ${pin}", "1:18: expected PIN, the one name a script knows"},
    {"dollar alone", "00 20 00 80 08 $PIN", "1:17: expected a '{' after '$'"},
    {"PIN in an expectation", "00 B0 00 00 [${PIN}]", "1:14: expected a hex byte, XX or a ']'"},
    {"reset what", "reset now", "1:7: expected cold, warm or the end of the line"},
    {"exit what", "00 A4 04 00\nexit now", "2:6: expected the end of the line after exit"},
    {"two loops", "00 A4 04 00\nLOOP\n00 B0 00 00\n  LOOP\n00 B0 00 00",
     "4:3: expected one LOOP at most: the first is on line 2"},
    {"empty loop", "00 A4 04 00\nLOOP\n# nothing\n",
     "2:5: expected a command or a reset after LOOP"},
    {"PSE before reset", "00 A4 04 00\nPSE\nreset", "3:1: expected a command after PSE on line 2"},
    {"PSE at the end", "00 A4 04 00\nPSE\n", "2:4: expected a command after PSE"},
    {"PSE before exit", "00 A4 04 00\nPSE\nexit\n", "3:1: expected a command after PSE"},
    {"backslash at the end", "00 A4 \\", "1:7: expected another line after '\\'"},
    {"backslash, then comments", "00 A4 \\\n# c\n", "1:7: expected another line after '\\'"},
    {"error on a continued line", "00 A4 \\\n  04 0G", "2:7: expected a second hex digit"},
    {"column after BOM and tab", "\xEF\xBB\xBF\t00 A4 04 00 !",
     "1:14: expected a hex byte, a '(' or a '['"},
    {"CR alone is no line end", "00 A4 04 00\r00 B0 00 00\r",
     "1:12: expected a hex byte, a '(' or a '['"},
    {"comment only", "# only a comment\n", "1:1: expected at least one command"},
    {"empty file", "", "1:1: expected at least one command"},
    {"resets only", "reset\nexit\n", "2:1: expected at least one command"},
    {"line counted past comments", "# a\n\nREM b\n00 A4 04 00\n00 A4 04 00 [6F]\n\n00 A4 04 00 @",
     "7:13: expected a hex byte, a '(' or a '['"},
};
INSTANTIATE_TEST_SUITE_P(Bad, ScriptReads, ::testing::ValuesIn(kBad));

TEST(CardScript, KeepsEachItemsLineAndSplitsAtLoop) {
    const auto parsed =
        ParseCardScript("# c\n\n00 A4 \\\n04 00\nLOOP\nPSE\n00 B2 01 0C 00\nreset\n");
    ASSERT_TRUE(std::holds_alternative<CardScript>(parsed));
    const CardScript& script = std::get<CardScript>(parsed);
    ASSERT_EQ(script.once.size(), 1u);
    ASSERT_EQ(script.body.size(), 2u);
    EXPECT_EQ(script.once[0].line, 3);
    EXPECT_EQ(script.loopLine, 5);
    EXPECT_EQ(script.body[0].line, 7);  // the command's, not its PSE line's
    EXPECT_TRUE(script.body[0].pse);
    EXPECT_FALSE(script.once[0].pse);
    EXPECT_EQ(script.body[1].line, 8);
    EXPECT_EQ(script.body[1].kind, ScriptItem::Kind::WarmReset);
}

TEST(CardScript, PutsThePinInOnlyAtRunTime) {
    const ScriptItem item = OnlyItem("00 20 00 80 08 ${PIN} 00");
    // ${PIN} is a single element of command, flagged pin, yet commandLength counts it as 8 bytes:
    // 6 + 8 = 14.
    ASSERT_EQ(item.command.size(), 7u);
    EXPECT_TRUE(item.command[5].pin);
    EXPECT_EQ(item.commandLength(), 14u);
    const std::string pin = "47205938";
    // commandBytes puts the PIN's characters in only here, while PrintItem keeps the placeholder,
    // so printed text never holds the PIN.
    const std::vector<uint8_t> bytes = item.commandBytes(pin);
    const std::vector<uint8_t> expected{0x00, 0x20, 0x00, 0x80, 0x08, '4', '7',
                                        '2',  '0',  '5',  '9',  '3',  '8', 0x00};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(PrintItem(item).toStdString(), "00 20 00 80 08 ${PIN} 00");
}

TEST(CardScript, FileRefusedWithItsNameLineAndColumn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("card.script"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "# select\n\n00 A4 04 00 07 A0 00 00 00 03 10 10 00\nLOOP\nREM read\n\n00 B2 01 0C ?\n");
    file.close();
    const auto loaded = LoadCardScript(path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), path + QStringLiteral(":7:13: expected a hex byte, a '(' or a '['"));

    // Truncate rewrites the same file as a valid script, so the same path now loads.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("00 B2 01 0C 00\n");
    file.close();
    const auto good = LoadCardScript(path);
    ASSERT_TRUE(good.ok()) << good.error().toStdString();
    EXPECT_EQ(good->once.size(), 1u);
}

// A missing path, a folder and an oversized file are all refused with "path: " and no line or
// column.
TEST(CardScript, NoFileThatIsNoScriptFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.script"));
    const QString folder = dir.filePath(QStringLiteral("folder.script"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.script")));
    const QString large = dir.filePath(QStringLiteral("large.script"));
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Every line reads: only its size refuses it.
    const QByteArray line("00 B0 00 00\n");
    // kLargestScriptFile / 12 + 1 lines of 12 bytes exceed the limit by 1 to 12 bytes.
    file.write(line.repeated(static_cast<qsizetype>(kLargestScriptFile / line.size() + 1)));
    file.close();
    for (const QString& path : {missing, folder, large}) {
        const auto loaded = LoadCardScript(path);
        ASSERT_FALSE(loaded.ok()) << path.toStdString();
        EXPECT_TRUE(loaded.error().startsWith(path + QStringLiteral(": ")))
            << loaded.error().toStdString();
    }
}

}  // namespace
}  // namespace qel::script::test
