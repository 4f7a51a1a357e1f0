#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "results/CardOutcome.h"

namespace qel {

// The step name of a card command, as the command script calls it: "SelectPF",
// "SelectDF", "SelectEF", "VerifyPin", "UpdateRec", "WriteRec", "ReadRec", "SelectPSE";
// any other command (the PSE loop's echoed responses) by its first four bytes in hex.
QString CommandName(std::span<const uint8_t> command);

// Counts what a card's exchanges leave for its outcome: commands sent, responses whose
// status word was not 90 00, and the first failure with the step it happened at.
//
// Where it is called from:
// - reset(): at each power-up (a new card, or the same card after a reload).
// - recordExchange(): after every exchange of the card's log (ApduExchange::Exchange and
//   ExchangeLoaded), with the command, the response as received, the Return code and the
//   time the exchange took.
// - recordFailure(): for a failure outside an exchange, e.g. ("InitReader", code); in strict
//   mode for the first check an answer broke; for a setting box that held no number.
// - fill(): where the verdict is shown, into the CardOutcome handed to the session record.
class CardTally {
  public:
    void reset() { *this = CardTally(); }
    void recordExchange(std::span<const uint8_t> command, std::span<const uint8_t> response,
                        int32_t returnCode, int64_t elapsedMicros);
    void recordFailure(const QString& step, int32_t returnCode);
    // A failure by its own name: a check the card's answer broke ("status 6A 82" at
    // "SelectPF"), when nothing failed before it.
    void recordFailure(const QString& step, const QString& failure);
    void fill(CardOutcome& card) const;

  private:
    int commandsSent_ = 0;
    int responsesNot9000_ = 0;
    TimeCounts exchangeMicros_;
    QString firstFailure_;
    QString failedCommand_;
};

}  // namespace qel
