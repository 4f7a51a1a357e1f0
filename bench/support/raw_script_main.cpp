// The raw yardstick as a process of its own: the card script's commands sent straight
// through libpcsclite, timed from after the connection; prints the seconds. Both front ends'
// benchmarks run it alike, so that neither host process weighs on the yardstick.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RawScript.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s READER LOOP_COUNT\n", argv[0]);
        return 2;
    }
    const auto commands = qel::bench::ScriptCommands(qel::TestState{}, std::atoi(argv[2]));
    std::printf("%.9f\n", qel::bench::RawRunSeconds(argv[1], commands, false));
    return 0;
}
