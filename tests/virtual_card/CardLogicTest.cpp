// The card's answers, command by command, without a reader in between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "ApduTrace.h"
#include "Atr.h"
#include "CardOptions.h"
#include "VirtualCard.h"
#include "XbrTestCardPin.h"

namespace qel::vcard {
namespace {

// Parses with parseHex and, when the text is not valid hex, records a non-fatal failure naming the
// text and hands back an empty Bytes, so the rest of the scenario still runs.
Bytes hex(std::string_view text) {
    auto bytes = parseHex(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(Bytes{});
}

// parseCardOptions yields either an error string or a CardOptions. On an error the failure is
// recorded first, so the message shows before std::get throws std::bad_variant_access on the wrong
// alternative.
CardOptions optionsFrom(std::vector<std::string_view> args) {
    auto parsed = parseCardOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
    return std::get<CardOptions>(std::move(parsed));
}

// The record pattern the test utility writes: "11111111" ... "88888888".
std::string recordPattern() {
    // Builds the eight ASCII digits 1 to 8, each repeated eight times, as hex. Digit '3' becomes "
    // 33" eight times, giving 64 bytes in all, which is the 0x40 Lc and Le the record commands
    // use.
    std::string text;
    for (char digit = '1'; digit <= '8'; ++digit) {
        for (int i = 0; i < 8; ++i) text += " 3" + std::string(1, digit);
    }
    return text;
}

// VERIFY with the delivered test PIN, whose digits are 30 to 39 hex.
std::string verifyWithDefaultPin() {
    // Header CLA 00, INS 20, P1 00, P2 10, Lc 08. Each PIN character is then written as "3"
    // followed by the digit, so '4' becomes 34, the ASCII byte of that digit.
    std::string text = "00 20 00 10 08";
    for (const char* digit = xbr::kDefaultTestCardPin; *digit != '\0'; ++digit) {
        text += " 3" + std::string(1, *digit);
    }
    return text;
}

// The scenarios rely on eight ASCII zeros not being the delivered PIN: kVerifyBad must count down
// the tries while kVerifyGood succeeds.
const std::string kVerifyGood = verifyWithDefaultPin();
const std::string kVerifyBad = "00 20 00 10 08 30 30 30 30 30 30 30 30";
// The scenarios use P1 03, with no Lc or data, to go back to the top. After it, kSelectDf succeeds
// again, and records answer 69 86 because no EF is selected any more.
const std::string kSelectPf = "00 A4 03 00";
// Selects the DF by its two-byte identifier 46 40. SelectionFollowsTheTree shows it is found only
// from the top, not while already inside it.
const std::string kSelectDf = "00 A4 01 00 02 46 40";
// Selects EF 00 04, which is found only once the DF is selected.
const std::string kSelectEf = "00 A4 02 00 02 00 04";
// Not hex: the test loop checks for this text before parsing and calls powerCycle instead of
// respond.
const std::string kPowerCycle = "power cycle";

struct Step {
    std::string command;
    // For a power-cycle step this is left empty and never compared.
    std::string expected;  // the whole response, SW included
};

struct Scenario {
    std::string name;
    // Command-line arguments handed to parseCardOptions, as the card program would get them.
    std::vector<std::string> options;
    std::vector<Step> steps;
};

// The order matters. The EF is reachable only after its DF, and records answer 69 82 until the PIN
// has been verified.
const std::vector<Step> kOpenRecordFile{
    {kSelectPf, "90 00"}, {kVerifyGood, "90 00"}, {kSelectDf, "90 00"}, {kSelectEf, "90 00"}};

std::vector<Step> openRecordFileThen(std::vector<Step> more) {
    // Copies the prefix, so each scenario owns its steps and kOpenRecordFile stays unchanged.
    std::vector<Step> steps = kOpenRecordFile;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Puts a space before every byte so the result can follow a header directly: repeated("FF", 2)
// gives " FF FF".
std::string repeated(std::string_view byte, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += ' ';
        text += byte;
    }
    return text;
}

// One full record of 64 FF bytes, to tell record 24 apart from the pattern in record 1.
const std::string kRecordFF = repeated("FF", 64);

// What a case-2 echo answers: 00 01 02 ... for count bytes.
std::string echoPattern(int count) {
    // Byte i is i itself, so echoPattern(3) gives " 00 01 02". With 256 bytes the last is FF, so
    // no value wraps.
    std::string text;
    for (int i = 0; i < count; ++i) text += ' ' + toHex(Bytes{static_cast<std::uint8_t>(i)});
    return text;
}

// Each scenario runs on a fresh card. Record numbers are P1 and run from 01 to 18 hex; 19 and 00
// give 6A 83. Le 20 gets 6C 40, which names the real length. An unwritten record reads back as 64
// zeros. VERIFY without data reports the tries left without spending one. A blocked PIN stays
// blocked across a power cycle. Echo returns 256 bytes for Le 00 and 6C with the data length when
// Le is shorter. A --status INS=SW entry, in either letter case, replaces only that instruction's
// answer.
const std::vector<Scenario> kScenarios{
    Scenario{"RecordsOneAndTwentyFourKeepWhatWasWritten",
             {},
             openRecordFileThen({
                 {"00 D2 01 04 40" + recordPattern(), "90 00"},
                 {"00 D2 18 04 40" + kRecordFF, "90 00"},
                 {"00 B2 01 04 40", recordPattern() + " 90 00"},
                 {"00 B2 18 04 40", kRecordFF + " 90 00"},
                 {"00 B2 02 04 00", repeated("00", 64) + " 90 00"},
             })},
    Scenario{"RecordNumbersOutsideOneToTwentyFour",
             {},
             openRecordFileThen({
                 {"00 B2 19 04 40", "6A 83"},
                 {"00 B2 00 04 40", "6A 83"},
                 {"00 D2 19 04 40" + recordPattern(), "6A 83"},
             })},
    Scenario{"RecordLengthsAndParameters",
             {},
             openRecordFileThen({
                 {"00 B2 01 04 20", "6C 40"},
                 {"00 B2 01 04", "67 00"},
                 {"00 D2 01 04 02 31 32", "67 00"},
                 {"00 B2 01 05 40", "6A 86"},
                 {"00 D2 00 05 42 01 40" + recordPattern(), "6A 86"},
             })},
    Scenario{"RecordsNeedTheFileAndThePin",
             {},
             {
                 {kSelectPf, "90 00"},
                 {kSelectDf, "90 00"},
                 {kSelectEf, "90 00"},
                 {"00 B2 01 04 40", "69 82"},
                 {"00 D2 01 04 40" + recordPattern(), "69 82"},
                 {kVerifyGood, "90 00"},
                 {kSelectPf, "90 00"},
                 {"00 B2 01 04 40", "69 86"},
             }},
    Scenario{"SelectionFollowsTheTree",
             {},
             {
                 {kSelectEf, "6A 82"},
                 {"00 A4 01 00 02 46 41", "6A 82"},
                 {kSelectDf, "90 00"},
                 {kSelectDf, "6A 82"},
                 {"00 A4 02 00 02 00 05", "6A 82"},
                 {kSelectPf, "90 00"},
                 {kSelectPf, "90 00"},
                 {"00 A4 07 00", "6A 86"},
                 {"00 A4 01 00 01 46", "67 00"},
             }},
    Scenario{"ThreeWrongPinsBlockTheCard",
             {},
             {
                 {kVerifyBad, "63 C2"},
                 {kVerifyBad, "63 C1"},
                 {"00 20 00 10", "63 C1"},
                 {kVerifyBad, "63 C0"},
                 {kVerifyGood, "69 83"},
                 {kPowerCycle, ""},
                 {kVerifyGood, "69 83"},
             }},
    Scenario{"AGoodPinRestoresTheTries",
             {},
             {
                 {kVerifyBad, "63 C2"},
                 {kVerifyGood, "90 00"},
                 {kVerifyBad, "63 C2"},
                 {"00 20 00 11 08 34 37 32 30 35 39 33 38", "6A 86"},
                 {"00 20 00 10 04 34 37 32 30", "67 00"},
             }},
    Scenario{"PowerCycleDropsPinAndSelection",
             {},
             openRecordFileThen({
                 {kPowerCycle, ""},
                 {"00 B2 01 04 40", "69 86"},
                 {kSelectDf, "90 00"},
                 {kSelectEf, "90 00"},
                 {"00 B2 01 04 40", "69 82"},
             })},
    Scenario{"UnknownCommands",
             {},
             {
                 {"00 CA 00 00 00", "6D 00"},
                 {"80 A4 03 00", "6E 00"},
                 {"00 A4 03", "67 00"},
                 {"00 A4 01 00 05 46 40", "67 00"},
                 {"00 A4 01 00 02 46 40 00 00", "67 00"},
             }},
    Scenario{"EchoHandsItsLengthsBackAndLeavesTheFilesAlone",
             {},
             openRecordFileThen({
                 {"80 EC 00 00", "90 00"},
                 {"80 EC 00 00 01", "00 90 00"},
                 {"80 EC 00 00 05", "00 01 02 03 04 90 00"},
                 {"80 EC 00 00 00", echoPattern(256) + " 90 00"},
                 {"80 EC 00 00 03 A1 B2 C3", "A1 B2 C3 90 00"},
                 {"80 EC 00 00 03 A1 B2 C3 03", "A1 B2 C3 90 00"},
                 {"80 EC 00 00 03 A1 B2 C3 00", "A1 B2 C3 90 00"},
                 {"80 EC 00 00 03 A1 B2 C3 02", "6C 03"},
                 {"80 EC 00 00 FF" + repeated("5A", 255) + " 01", "6C FF"},
                 {"00 B2 01 04 40", repeated("00", 64) + " 90 00"},
             })},
    Scenario{"EchoWrongForms",
             {},
             {
                 {"80 EC 01 00 01 A1", "6A 86"},
                 {"80 EC 00 01", "6A 86"},
                 {"80 EC 00 00 03 A1 B2", "67 00"},
                 {"80 EC 00 00 01 A1 B2 C3", "67 00"},
                 {"80 EC 00 00 00 00 02 A1 B2", "67 00"},
                 {"80 EC 00 00 00 01 00", "67 00"},
                 {"00 EC 00 00 01 A1", "6D 00"},
                 {"80 ED 00 00 01 A1", "6E 00"},
             }},
    Scenario{"FixedStatusWordReplacesTheAnswer",
             {"--status", "B2=6A82", "--status", "a4=6f00", "--status", "EC=6985"},
             {
                 {kSelectPf, "6F 00"},
                 {kVerifyGood, "90 00"},
                 {"00 B2 01 04 40", "6A 82"},
                 {"80 EC 00 00 01 A1", "69 85"},
             }}};

TEST(CardScenario, AnswersEachCommand) {
    for (const Scenario& scenario : kScenarios) {
        // Names the scenario in every failure message, since the steps of all scenarios share this
        // one test.
        SCOPED_TRACE(scenario.name);
        // The views point into scenario.options, which outlives parseCardOptions.
        std::vector<std::string_view> args(scenario.options.begin(), scenario.options.end());
        // A new card per scenario, so PIN tries, selection and records never carry over from one
        // scenario to the next.
        VirtualCard card(optionsFrom(args).profile);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const auto& step = scenario.steps[i];
            if (step.command == kPowerCycle) {
                card.powerCycle();
                continue;
            }
            // Both sides go through hex and toHex, so a mismatch prints readable bytes, and a
            // malformed expected string fails too.
            EXPECT_EQ(toHex(card.respond(hex(step.command))), toHex(hex(step.expected)))
                << "step " << i << ": " << step.command;
        }
    }
}

// The FCI of "1PAY.SYS.DDF01" followed by the default chain, as the test utility's loop
// walks it: each response goes back to the card whole, status word included.
const std::string kSelectPse = "00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 00";

TEST(PseChain, DefaultChainEndsOnTheThirdResponseWithSeventyAsThirdByte) {
    // Walks the chain as the test utility does: each whole response, status word included, is sent
    // back as the next command.
    VirtualCard card(optionsFrom({}).profile);
    Bytes response = card.respond(hex(kSelectPse));
    std::vector<Bytes> walked;
    // At least six bytes are needed so that index 2 exists and a bare status word such as 6E 00
    // ends the walk. The cap of 10 stops a chain that never reaches a 70.
    while (response.size() >= 6 && response[2] != 0x70 && walked.size() < 10) {
        walked.push_back(response);
        response = card.respond(response);
    }
    // Two responses come before the one whose third byte is 70: the FCI and one more.
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0][0], 0x6F) << "the SELECT answers with an FCI template";
    EXPECT_NE(walked[0], walked[1]);
    EXPECT_EQ(response[2], 0x70);
    for (const auto& r : walked) EXPECT_EQ(toHex(Bytes(r.end() - 2, r.end())), "90 00");
    EXPECT_EQ(toHex(Bytes(response.end() - 2, response.end())), "90 00");
    EXPECT_EQ(toHex(card.respond(response)), "6E 00") << "past the end the chain is over";
}

TEST(PseChain, GivenResponsesAndLength) {
    // Given responses are answered in order, and the chain ends on the second because its third
    // byte is 70.
    VirtualCard card(
        optionsFrom({"--pse-response", "6F 01 84 90 00", "--pse-response", "11 22 70 33 90 00"})
            .profile);
    EXPECT_EQ(toHex(card.respond(hex(kSelectPse))), "6F 01 84 90 00");
    EXPECT_EQ(toHex(card.respond(hex("6F 01 84 90 00"))), "11 22 70 33 90 00");

    // With a chain of one, the FCI is the whole chain even though its third byte is not 70:
    // sending it back already gets 6E 00.
    VirtualCard shortChain(optionsFrom({"--pse-chain", "1"}).profile);
    const Bytes fci = shortChain.respond(hex(kSelectPse));
    EXPECT_NE(fci[2], 0x70);
    EXPECT_EQ(toHex(shortChain.respond(fci)), "6E 00");
}

TEST(PseChain, OnlyAnUnbrokenWalkMovesOn) {
    // Any other command in between, or a power cycle, ends the walk, so replaying the FCI
    // afterwards gets 6E 00.
    VirtualCard card(optionsFrom({}).profile);
    const Bytes fci = card.respond(hex(kSelectPse));
    EXPECT_EQ(toHex(card.respond(hex(kSelectPf))), "90 00");
    EXPECT_EQ(toHex(card.respond(fci)), "6E 00");

    card.respond(hex(kSelectPse));
    card.powerCycle();
    EXPECT_EQ(toHex(card.respond(fci)), "6E 00");

    card.respond(hex(kSelectPse));
    // Selecting the payment directory leaves no DF of the tree selected, so the EF stays
    // unreachable.
    EXPECT_EQ(toHex(card.respond(hex(kSelectEf))), "6A 82") << "the directory is no DF of ours";
}

TEST(Atr, DefaultOffersT0AndT1WithAValidCheckByte) {
    // Per ISO 7816-3: T0 8F says TD1 follows and there are 15 historical bytes; TD1 80 offers T=0
    // and says TD2 follows; TD2 01 offers T=1. That gives 1 + 1 + 2 + 15 + TCK = 20 bytes.
    const Bytes atr = defaultAtr();
    ASSERT_EQ(atr.size(), 20u);
    EXPECT_EQ(toHex(Bytes(atr.begin(), atr.begin() + 4)), "3B 8F 80 01");
    std::uint8_t all = 0;
    // Starts at index 1 because TS (3B) is left out of the check.
    for (std::size_t i = 1; i < atr.size(); ++i) all ^= atr[i];
    EXPECT_EQ(all, 0) << "T0 to TCK must XOR to zero";
}

TEST(CardOptions, ReadsEveryOption) {
    // The ATR may use colons, and --leave-at accepts lowercase hex.
    const auto options = optionsFrom(
        {"--port", "40001", "--atr", "3B:0F:00:11", "-v", "--leave-after", "3", "--leave-at", "b2",
         "--mute-after", "4", "--delay", "20", "--slow-command", "7=300", "--corrupt-record", "3"});
    EXPECT_EQ(options.port, 40001);
    EXPECT_EQ(toHex(options.profile.atr), "3B 0F 00 11");
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.faults.leaveAfter, 3u);
    EXPECT_EQ(options.faults.leaveAtIns, 0xB2);
    EXPECT_EQ(options.faults.muteAfter, 4u);
    EXPECT_EQ(options.faults.delay.count(), 20);
    ASSERT_TRUE(options.faults.slowCommand.has_value());
    // --slow-command N=D gives the command's number as first and its extra delay as second.
    EXPECT_EQ(options.faults.slowCommand->first, 7u);
    EXPECT_EQ(options.faults.slowCommand->second.count(), 300);
    EXPECT_EQ(options.profile.corruptRecord, 3);
}

TEST(CardOptions, RefusesBadValues) {
    // Each entry must fail to parse. This covers a missing value, ports outside 1 to 65535, an odd
    // or too short ATR, any PIN on the command line, an unreadable PIN file, zero counts, a lone
    // status byte, a two-byte instruction, and record numbers 0 and 255.
    const std::vector<std::vector<std::string_view>> bad{{"--port"},
                                                         {"--port", "0"},
                                                         {"--port", "70000"},
                                                         {"--atr", "3B8"},
                                                         {"--atr", "3B"},
                                                         {"--pin", "12345678"},
                                                         {"--pin-file"},
                                                         {"--pin-file", "/nonexistent/pin"},
                                                         {"--pse-chain", "0"},
                                                         {"--pse-response", "90"},
                                                         {"--status", "B2=6A"},
                                                         {"--status", "B2"},
                                                         {"--leave-at", "B2B3"},
                                                         {"--delay", "-1"},
                                                         {"--mute-after", "x"},
                                                         {"--slow-command", "7"},
                                                         {"--slow-command", "0=300"},
                                                         {"--slow-command", "7=x"},
                                                         {"--corrupt-record", "0"},
                                                         {"--corrupt-record", "255"},
                                                         {"--bogus"}};
    for (const auto& args : bad) {
        const auto parsed = parseCardOptions(args);
        // args[0] names the failing option in the message.
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << args[0];
    }
}

// The PIN never stands on the card's command line, where every user can read it.
TEST(CardOptions, PinFromAFileOrTheEnvironment) {
    const std::string good = "00 20 00 10 08 31 32 33 34 35 36 37 38";  // "12345678"
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps the file names of concurrent runs apart.
    const auto pinFile = dir / ("qel-card-pin-" + std::to_string(::getpid()));
    const auto shortFile = dir / ("qel-card-pin-short-" + std::to_string(::getpid()));
    // The trailing CR LF must be stripped when the file is read, or the good VERIFY below would
    // fail.
    std::ofstream(pinFile) << "12345678\r\n";
    std::ofstream(shortFile) << "1234\n";

    VirtualCard fromFile(optionsFrom({"--pin-file", pinFile.c_str()}).profile);
    // The file's PIN replaces the delivered one, so the default PIN costs a try (63 C2) and the
    // file's digits then succeed.
    EXPECT_EQ(toHex(fromFile.respond(hex(kVerifyGood))), "63 C2");
    EXPECT_EQ(toHex(fromFile.respond(hex(good))), "90 00");

    const std::vector<std::string_view> shortPin{"--pin-file", shortFile.c_str()};
    // A four-digit PIN file is refused while parsing, before any card exists.
    EXPECT_TRUE(std::holds_alternative<std::string>(parseCardOptions(shortPin)));

    ::setenv("QEL_TEST_CARD_PIN", "12345678", 1);
    // The card is built between setenv and unsetenv, so the variable must be read while the
    // options are parsed, not later.
    VirtualCard fromEnvironment(optionsFrom({}).profile);
    ::unsetenv("QEL_TEST_CARD_PIN");
    EXPECT_EQ(toHex(fromEnvironment.respond(hex(good))), "90 00");

    std::filesystem::remove(pinFile);
    std::filesystem::remove(shortFile);
}

TEST(ApduTrace, MasksVerifyDataOnly) {
    // Header and Lc stay readable; only the PIN bytes are masked.
    EXPECT_EQ(traceCommand(hex(kVerifyGood)), "00 20 00 10 08 ** ** ** ** ** ** ** **");
    // A VERIFY with no data has nothing to mask.
    EXPECT_EQ(traceCommand(hex("00 20 00 10")), "00 20 00 10");
    EXPECT_EQ(traceCommand(hex(kSelectDf)), "00 A4 01 00 02 46 40");
}

TEST(ApduTrace, MasksEveryCommandThatCarriesReferenceData) {
    EXPECT_EQ(traceCommand(hex("00 24 00 81 04 31 32 33 34")), "00 24 00 81 04 ** ** ** **");
    EXPECT_EQ(traceCommand(hex("00 2C 00 81 02 31 32")), "00 2C 00 81 02 ** **");
    EXPECT_EQ(traceCommand(hex("00 21 00 81 02 31 32")), "00 21 00 81 02 ** **");
    // INS 22 is not among the masked instructions, so its data shows in clear.
    EXPECT_EQ(traceCommand(hex("00 22 41 A4 02 31 32")), "00 22 41 A4 02 31 32");
}

}  // namespace
}  // namespace qel::vcard
