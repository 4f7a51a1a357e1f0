// The test run's commands sent straight through libpcsclite, the yardstick that the
// benchmarks hold the window and the runner against.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/TestState.h"

namespace qel::bench {

using Bytes = std::vector<uint8_t>;

// The middle value (the upper one of an even count).
double Median(std::vector<double> values);

// The commands of one test run, as the utility sends them with a loop count above 1.
std::vector<Bytes> ScriptCommands(const TestState& state, int loopCount);

// The same work without the utility: connect as the power-up does, then every command;
// timed with the connection or from after it (as the card's own seconds are). Ends the
// program when the card does not answer.
double RawRunSeconds(const std::string& reader, const std::vector<Bytes>& commands,
                     bool withPowerUp = true);

// A front end's card script beside the raw run of the same commands, per command.
struct ScriptComparison {
    double frontEnd;  // seconds a command, median of the rounds
    double raw;       // the same for the raw run
    double ratio;     // median of the rounds' own ratios
};

// The one way both front ends are held against raw: rounds alternate so that the machine's
// drift cancels; each round first runs one card in the front end, which returns the card's
// script seconds as the operator reads them, then the raw run of the same script (with this
// loop count) in a process of its own, its clock started after its connection as the
// card's own seconds are. One round of each is run first and left out: it pays for the
// caches.
ScriptComparison CompareWithRaw(const std::string& reader, int loopCount, int rounds,
                                const std::function<double()>& frontEndScriptSeconds);
// The same for several front ends (two builds, before and after a change) in the same
// rounds, each beside a raw run of its own, so that they meet the same load.
std::vector<ScriptComparison> CompareWithRaw(
    const std::string& reader, int loopCount, int rounds,
    const std::vector<std::function<double()>>& frontEndScriptSeconds);

// The comparison's line, alike for every front end.
void PrintComparison(const char* label, const char* frontEnd, const ScriptComparison& result,
                     double target);

}  // namespace qel::bench
