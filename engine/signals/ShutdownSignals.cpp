#include "signals/ShutdownSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::array<int, 2> kSignals{SIGTERM, SIGINT};
// One pipe for the process: [0] read by the event loop, [1] written by the handler.
std::array<int, 2> g_pipe{-1, -1};

void setDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // sigaction() is async-signal-safe, so the handler may call this too.
    for (const int signalNumber : kSignals) sigaction(signalNumber, &action, nullptr);
}

extern "C" void onShutdownSignal(int signalNumber) {
    const int savedErrno = errno;
    // The next one ends the process at once, without waiting for the event loop to read
    // this one: the loop may be waiting for a card that never answers.
    setDisposition(SIG_DFL);
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Async-signal-safe; a full pipe already holds a request to end.
    (void)!write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    if (pipe2(g_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::readPipe);
    setDisposition(&onShutdownSignal);
}

ShutdownSignals::~ShutdownSignals() {
    if (notifier_ == nullptr) return;
    setDisposition(SIG_DFL);
    for (int& end : g_pipe) {
        close(end);
        end = -1;
    }
}

int ShutdownSignals::pendingFd() {
    return g_pipe[0];
}

void ShutdownSignals::readPipe() {
    unsigned char byte = 0;
    if (read(g_pipe[0], &byte, 1) != 1) return;
    // The orderly end runs once; a further signal is not waited on.
    setDisposition(SIG_DFL);
    notifier_->setEnabled(false);
    emit received(byte);
}
