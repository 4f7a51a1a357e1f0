// A program started as a child that cannot outlive the thread that started it: the kernel
// sends it SIGKILL when that thread ends, however it ends (a crash, a CTest time-out's
// SIGKILL, a normal exit). So a test owns its helpers without PID files or a clean-up pass.
#ifndef QEL_TEST_CHILD_PROCESS_H
#define QEL_TEST_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::test {

class ChildProcess {
  public:
    // argv[0] is looked up on PATH. stdin reads /dev/null; stdout and stderr are appended
    // to `log`. `environment` is the child's whole environment, "NAME=value" each.
    // Throws std::runtime_error when the log cannot be opened or the fork fails; a program
    // that cannot be run ends at once with status 127.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::filesystem::path& log);
    // Kills and reaps a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Neither ended nor reaped; reaps it when it has ended.
    bool running();
    // Waits for the end; its exit status, or -1 when a signal ended it.
    int wait();
    // SIGTERM, then SIGKILL once `grace` has passed; returns when the child is reaped.
    // False when it needed SIGKILL.
    bool terminate(std::chrono::milliseconds grace);

  private:
    bool reap(bool block);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// This process's environment, without the variables named.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);

}  // namespace qel::test

#endif
