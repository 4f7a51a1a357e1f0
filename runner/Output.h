#pragma once

#include <QByteArray>
#include <cstdio>

namespace qel {

// What qel-bench-run writes for a script to read goes through here: a card's line that
// cannot be written (a full disk, a reader of the pipe that has gone) must not pass
// unnoticed. The first failure on stdout is told once on stderr, as
// "qel-bench-run: write error: No space left on device", and the run's status is then
// kExitBadOption at least. SIGPIPE is ignored (IgnoreBrokenPipes), so a pipe without a
// reader is such a failure and not the end of the process in the middle of its shutdown.

void IgnoreBrokenPipes();

// Writes the bytes and flushes the stream; false when they did not all get through.
bool WriteAll(std::FILE* stream, const QByteArray& bytes);

// The last check before the process ends: flushes and closes stdout, and returns the
// status to exit with, `status` or worse when stdout lost anything.
int FinalExitStatus(int status);

}  // namespace qel
