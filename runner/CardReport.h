#pragma once

#include <QString>

#include "results/CardJson.h"
#include "results/CardOutcome.h"
#include "results/ReaderFolder.h"

namespace qel {

// What qel-bench-run prints on stdout for each card, once the card's log is saved (or
// would have been, with --no-save): the number counts the cards of this run from 1.

// "   7  PASS    0.0123 s  ATR 3B 8F 80 01  TestResult_0007.log", then how a PSE loop or
// a non-stop run ended ("  card removed after 120 rounds, 2405 commands, 4811.2
// commands/s"), then for a failed card "  <failure> at <command>"; "-" for seconds not
// shown, "(not saved)" without a file. No line end.
QString CardTextLine(int number, const CardOutcome& card);

// A failed card's first failure and its command as its line tells them, "status 6A 82 at
// SelectPF" or "XBR_PCSC_SCARDTRANSMIT_ERR at UpdateRec"; "" for a card without one.
QString FailureText(const CardOutcome& card);

}  // namespace qel
