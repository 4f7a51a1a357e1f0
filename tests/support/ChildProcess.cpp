/*
 * Starts a helper program with fork and execvpe, its stdin on /dev/null and its stdout and stderr
 * appended to a log, and follows it until it is reaped. The constructor builds the argument and
 * environment arrays and opens both descriptors before forking, so the child only calls
 * async-signal-safe functions before exec. reap is the only place that calls waitpid and sets
 * reaped_ and status_; running, wait, terminate and the destructor all go through it, so no pid is
 * waited for after it has been reaped. environmentWithout builds a child's environment from this
 * process's own.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <thread>

// The process's own environment, read by environmentWithout.
extern char** environ;

namespace qel::test {
namespace {

// How often terminate polls for the child's end during the grace period.
constexpr auto kReapInterval = std::chrono::milliseconds(5);

// The pointers point into `store`'s strings and end with the null that execvpe needs, so `store`
// must outlive them and must not grow or change.
std::vector<char*> pointers(std::vector<std::string>& store) {
    std::vector<char*> out;
    for (auto& text : store) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Between fork and exec only async-signal-safe calls: the parent may have other threads.
[[noreturn]] void becomeChild(pid_t parent, int input, int log, char** argv, char** envp) {
    // The death signal goes with the thread that forked; a parent gone before prctl took
    // effect leaves us with another parent already, so check.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    // Both descriptors were opened with O_CLOEXEC; the copies dup2 makes on 0, 1 and 2 do not
    // carry that flag, so exactly these three survive exec.
    if (dup2(input, STDIN_FILENO) < 0 || dup2(log, STDOUT_FILENO) < 0 ||
        dup2(log, STDERR_FILENO) < 0) {
        _exit(127);
    }
    // Nothing else of the test (sockets, pipes, the service's connections) goes along.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execvpe(argv[0], argv, envp);
    // Reached only when execvpe failed, so a program not found or not runnable ends with status
    // 127.
    _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& log) {
    // Copies, pointer arrays and descriptors are all made before fork, because the child may not
    // allocate memory. The copies stay alive until the constructor returns.
    auto argStore = argv;
    auto envStore = environment;
    auto args = pointers(argStore);
    auto envp = pointers(envStore);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    // Forks only when both files opened; otherwise pid_ stays -1, and the throw below follows.
    if (input >= 0 && output >= 0) pid_ = fork();
    if (pid_ == 0) becomeChild(parent, input, output, args.data(), envp.data());
    // Saved before close, which may overwrite errno; when fork was never tried this value is not
    // used.
    const int forkError = errno;
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    if (input < 0 || output < 0) throw std::runtime_error("cannot open " + log.string());
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + argv.front() + ": errno " +
                                 std::to_string(forkError));
    }
}

ChildProcess::~ChildProcess() {
    // A child never started (pid_ -1) or already reaped is left alone.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

bool ChildProcess::reap(bool block) {
    if (reaped_) return true;
    int status = 0;
    pid_t done = 0;
    do {
        // Retried on EINTR so that a signal arriving during the wait does not count as the end.
        done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // ECHILD: someone reaped it for us (a SIGCHLD set to be ignored); it is gone all the same.
    reaped_ = done == pid_ || (done < 0 && errno == ECHILD);
    // A child ended by a signal has no exit code, so status_ becomes -1.
    if (done == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return reaped_;
}

int ChildProcess::wait() {
    if (pid_ > 0) reap(true);
    return status_;
}

bool ChildProcess::running() {
    // Polls without blocking; a child that has ended is reaped here, and from then on it reads as
    // not running.
    return pid_ > 0 && !reap(false);
}

bool ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (!running()) return true;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (reap(false)) return true;
        std::this_thread::sleep_for(kReapInterval);
    }
    // The grace period passed without an end, so SIGKILL, then a blocking reap, which cannot wait
    // for long after that.
    kill(pid_, SIGKILL);
    reap(true);
    return false;
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        bool dropped = false;
        for (const auto& name : names) {
            // Drops an entry only when the name is followed by '='. With the name "PATH",
            // "PATH=/bin" is dropped but "PATHX=1" and a bare "PATH" are kept.
            dropped = dropped || (variable.starts_with(name) && variable.size() > name.size() &&
                                  variable[name.size()] == '=');
        }
        if (!dropped) out.emplace_back(variable);
    }
    return out;
}

}  // namespace qel::test
