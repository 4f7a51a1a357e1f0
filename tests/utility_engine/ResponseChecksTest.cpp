/*
 * Tests the checks that judge each command and response pair of a card run, the test for a refused
 * PIN, and the answer-to-reset check. Hex builds bytes from spaced hex text, and Record,
 * ReadCommand and Answer build record writes, reads and full answers. FirstFailure feeds exchanges
 * in order to one ResponseChecks, so a read is compared with the last write this run made to its
 * record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QtPrinting.h"
#include "checks/ResponseChecks.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

// Steps three characters at a time and takes two at each step, so a trailing space is optional:
// "90 00" and "90 00 " both give two bytes.
Bytes Hex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Five header bytes followed by 0x40, that is 64, bytes of fill, the length the last header byte
// gives.
Bytes Record(uint8_t record, uint8_t fill) {
    Bytes command{0x00, 0xD2, record, 0x04, 0x40};
    command.resize(5 + 0x40, fill);
    return command;
}

Bytes ReadCommand(uint8_t record) {
    return {0x00, 0xB2, record, 0x04, 0x40};
}

// Sixty-four bytes of fill followed by 90 00: what a ReadCommand returns when the record holds
// that fill.
Bytes Answer(uint8_t fill) {
    Bytes response(0x40, fill);
    response.push_back(0x90);
    response.push_back(0x00);
    return response;
}

struct Exchange {
    Bytes command;
    Bytes response;
};

// The failure of the first exchange that breaks a check, as "check | command | log line".
std::string FirstFailure(const std::vector<Exchange>& exchanges) {
    ResponseChecks checks;
    for (const Exchange& exchange : exchanges) {
        // Stops at the first failure, so later exchanges are never checked.
        if (const auto failure = checks.check(exchange.command, exchange.response)) {
            return (failure->check + " | " + failure->command + " | " + failure->logLine)
                .toStdString();
        }
    }
    // An empty string means no exchange broke a check.
    return "";
}

TEST(ResponseChecks, NameTheFirstExchangeThatBreaksACheck) {
    const Bytes ok = Hex("90 00 ");
    const Bytes selectPf = Hex("00 A4 03 00 "), selectDf = Hex("00 A4 01 00 02 46 40 "),
                verify = Hex("00 20 00 10 08 34 37 32 30 35 39 33 38 ");
    struct Row {
        const char* why;
        std::vector<Exchange> exchanges;
        std::string failure;
    };
    // The rows cover a good run, each refused status, and a record read back with other data or
    // too short. They also cover exchanges the checks leave alone: a rewrite before the read, a
    // read of an unwritten record, a command outside the table, and an empty response from a
    // failed transmit.
    const Row rows[] = {
        {"a good card's run",
         {{selectPf, Hex("61 1C ")},
          {verify, ok},
          {selectDf, ok},
          {Record(1, '1'), ok},
          {ReadCommand(1), Answer('1')},
          {Record(2, '2'), ok},
          {ReadCommand(2), Answer('2')}},
         ""},
        {"file not found on a SELECT",
         {{selectPf, ok}, {selectDf, Hex("6A 82 ")}},
         "status 6A 82 | SelectDF | Check failed: expected 90 00 or 61 xx"},
        {"a refused PIN",
         {{verify, Hex("63 C2 ")}},
         "status 63 C2 | VerifyPin | Check failed: expected 90 00"},
        {"more data is no good answer to a VERIFY",
         {{verify, Hex("61 10 ")}},
         "status 61 10 | VerifyPin | Check failed: expected 90 00"},
        {"a record write refused",
         {{Record(1, '1'), Hex("69 82 ")}},
         "status 69 82 | UpdateRec | Check failed: expected 90 00"},
        {"a record read that failed",
         {{ReadCommand(1), Hex("6F 00 ")}},
         "status 6F 00 | ReadRec | Check failed: expected 90 00"},
        {"record 3 damaged in transit",
         {{Record(2, '2'), ok},
          {ReadCommand(2), Answer('2')},
          {Record(3, '3'), ok},
          {ReadCommand(3), Answer('#')}},
         "read-back record 3 | ReadRec | Check failed: record 3 reads back other data than was "
         "written"},
        {"a read that comes back short",
         {{Record(1, '1'), ok}, {ReadCommand(1), Hex("31 31 90 00 ")}},
         "read-back record 1 | ReadRec | Check failed: record 1 reads back other data than was "
         "written"},
        {"the last write to a record is the one read back",
         {{Record(1, 'a'), ok}, {Record(1, 'b'), ok}, {ReadCommand(1), Answer('b')}},
         ""},
        {"a record this run never wrote is not compared", {{ReadCommand(5), Answer('x')}}, ""},
        {"a command outside the table is not checked",
         {{Hex("00 CA 9F 7F 00 "), Hex("6D 00 ")}},
         ""},
        {"a failed transmit leaves nothing to check", {{verify, {}}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(FirstFailure(row.exchanges), row.failure);
    }
}

// Only the listed statuses on a VERIFY count as a refused PIN. 69 82 on a VERIFY, and 69 83 on
// another command, do not.
TEST(ResponseChecks, APinIsRefusedByTheWordsOfAVerifyAlone) {
    const Bytes verify = Hex("00 20 00 10 08 34 37 32 30 35 39 33 38 ");
    struct Row {
        Bytes command;
        std::string status;
        bool refused;
    };
    const Row rows[] = {{verify, "63 C2 ", true},
                        {verify, "63 C0 ", true},
                        {verify, "69 83 ", true},
                        {verify, "69 84 ", true},
                        {verify, "90 00 ", false},
                        {verify, "69 82 ", false},
                        {Hex("00 A4 03 00 "), "69 83 ", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(PinRefused(row.command, Hex(row.status)), row.refused);
    }
}

// The same four bytes pass but fail the length check once one more byte follows them. The failure
// names InitReader as its command.
TEST(ResponseChecks, AMalformedAnswerToResetFailsAtThePowerUp) {
    EXPECT_FALSE(CheckAtr(Hex("3B 02 14 50 ")).has_value());
    const auto failure = CheckAtr(Hex("3B 02 14 50 00 "));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->check, "ATR length");
    EXPECT_EQ(failure->command, "InitReader");
    EXPECT_EQ(failure->logLine, "Check failed: ATR length");
}

}  // namespace
}  // namespace qel
