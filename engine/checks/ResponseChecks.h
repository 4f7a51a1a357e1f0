#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace qel {

// A check a card's exchange broke, in the words every front end and record uses.
struct CheckFailure {
    QString check;    // "status 6A 82", "read-back record 3", "ATR TCK"
    QString command;  // the step it happened at: "SelectDF", "ReadRec", "InitReader"
    QString logLine;  // the line the card's log gets after the response
};

// A status word the test card may answer a step with: SW1 SW2 under a mask, so that
// "61 xx" (more data waiting) is one entry.
struct AcceptedStatus {
    uint16_t value;
    uint16_t mask;
};

// What the test card must answer each step of the card script with.
struct StatusExpectation {
    const char* step;  // the command's name as the record gives it
    std::array<std::optional<AcceptedStatus>, 2> accepted;
};

// The one table of expected status words; a step not in it is not checked.
std::span<const StatusExpectation> StatusExpectations();

// "90 00" or "90 00 or 61 xx": the expectation as the log line states it.
QString ExpectedText(const StatusExpectation& expectation);

// A VERIFY answered 63 Cx, 69 83 or 69 84: the card refused the PIN or has it blocked.
bool PinRefused(std::span<const uint8_t> command, std::span<const uint8_t> response);

// The checks of one card's exchanges beyond their arrival: each response's status word
// against the table, and each READ RECORD against what this card's run last wrote to that
// record.
class ResponseChecks {
  public:
    void reset() { written_.clear(); }
    // The check this exchange breaks, if any.
    std::optional<CheckFailure> check(std::span<const uint8_t> command,
                                      std::span<const uint8_t> response);

  private:
    std::map<uint8_t, std::vector<uint8_t>> written_;
};

// The answer to reset's check, as a failure at the power-up when it is malformed.
std::optional<CheckFailure> CheckAtr(std::span<const uint8_t> atr);

}  // namespace qel
