// bench_holder READERS: a bench with a card in every reader, held until this process is
// killed. Prints one line once all is up: the socket, pcscd's PID, then each card's PID.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "VirtualBench.h"

int main(int argc, char** argv) {
    const int readers = argc > 1 ? std::atoi(argv[1]) : qel::test::VirtualBench::kDefaultReaders;
    qel::test::VirtualBench bench(readers);
    for (int reader = 0; reader < readers; ++reader) bench.insert(reader);
    std::cout << bench.socketName() << ' ' << bench.pcscdPid();
    for (int reader = 0; reader < readers; ++reader) std::cout << ' ' << bench.cardPid(reader);
    std::cout << std::endl;
    for (;;) pause();
}
