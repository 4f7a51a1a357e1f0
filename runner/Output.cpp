/*
 * Records lost stdout output in g_stdoutLost. WriteAll and FinalExitStatus report a failed write,
 * flush or close on stdout through TellStdoutLost. TellStdoutLost prints to stderr only the first
 * time. Once anything is lost, FinalExitStatus worsens the exit status.
 */
#include "Output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "ExitStatus.h"

namespace qel {

namespace {

bool g_stdoutLost = false;

void TellStdoutLost(int error) {
    if (g_stdoutLost) return;
    g_stdoutLost = true;
    std::fprintf(stderr, "%s: write error: %s\n", kRunnerName, std::strerror(error));
    std::fflush(stderr);
}

}  // namespace

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool WriteAll(std::FILE* stream, const QByteArray& bytes) {
    // errno is cleared so that a stale value is not reported; if the failing call leaves it at
    // zero, EIO is reported instead.
    errno = 0;
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size &&
                         std::fflush(stream) == 0 && std::ferror(stream) == 0;
    // Only stdout failures are told and counted; a failed write to stderr is just returned as
    // false.
    if (!written && stream == stdout) TellStdoutLost(errno != 0 ? errno : EIO);
    return written;
}

int FinalExitStatus(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // Saved before fclose, which may change errno.
    const int flushError = errno;
    // A file system may report a failed write only when the file is closed.
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    if (!flushed) {
        TellStdoutLost(flushError != 0 ? flushError : EIO);
    } else if (!closed && errno != EBADF) {
        TellStdoutLost(errno != 0 ? errno : EIO);
    }
    // kExitBadOption is first in kExitPrecedence, so any status in that table becomes 2 once
    // output was lost.
    return g_stdoutLost ? WorseExitStatus(status, kExitBadOption) : status;
}

}  // namespace qel
