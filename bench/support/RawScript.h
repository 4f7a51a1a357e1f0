// The test run's commands sent straight through libpcsclite, the yardstick that the
// benchmarks hold the window and the runner against.
#pragma once

#include <cstdint>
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

}  // namespace qel::bench
