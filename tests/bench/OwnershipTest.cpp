// A test that crashes or is killed by CTest's time-out takes its bench along: nothing of it
// keeps running, holding ports, or answers on its socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using qel::test::ChildProcess;

// The holder's one output line parsed: the socket path, then pcscd's PID and one PID per card, so
// a full bench gives 1 + readers PIDs.
struct HeldBench {
    std::string socket;
    std::vector<pid_t> pids;  // pcscd first, then the cards
};

// The holder's line, once it has written it whole.
std::optional<HeldBench> readHolderLine(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string line;
    // A line with no newline after it yet (eof set) is treated as nothing: the holder ends its
    // line with std::endl, so only a line with its newline is known to be complete, and the caller
    // polls again.
    if (!std::getline(in, line) || in.eof()) return std::nullopt;
    std::istringstream fields(line);
    HeldBench held;
    fields >> held.socket;
    // Reads PIDs until extraction fails at the end of the line.
    for (pid_t pid = 0; fields >> pid;) held.pids.push_back(pid);
    return held;
}

// True only when a connect to the Unix socket succeeds, that is, something is listening there; if
// socket() fails, connect on -1 fails too and the answer is false.
bool answers(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of sun_path so the zeroed address keeps its terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

class TempFolder {
  public:
    TempFolder() {
        // mkdtemp overwrites the XXXXXX in place, so pattern then holds the created folder's name;
        // on failure the path stays empty, which the test asserts against.
        std::string pattern = std::filesystem::temp_directory_path() / "qel-holder-XXXXXX";
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing; an empty path removes
        // nothing.
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

TEST(BenchOwnership, AKilledTestLeavesNoPcscdAndNoCardRunning) {
    constexpr int kReaders = 4;
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const auto log = folder.path() / "holder.log";
    ChildProcess holder({BENCH_HOLDER_PATH, std::to_string(kReaders)},
                        qel::test::environmentWithout({}), log);

    std::optional<HeldBench> held;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polling stops on a complete line, on the holder exiting, or after 60 s, whichever comes
    // first.
    while (!(held = readHolderLine(log)) && holder.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(held) << "the holder did not set up its bench";
    ASSERT_EQ(held->pids.size(), 1U + kReaders);
    ASSERT_TRUE(answers(held->socket));
    // A pidfd names the very process: no recycled PID can pass for it.
    std::vector<int> pidfds;
    for (const pid_t pid : held->pids) {
        // Opened while the processes are known to be running; a pidfd becomes readable once its
        // process exits.
        pidfds.push_back(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        ASSERT_GE(pidfds.back(), 0) << "process " << pid << " of the bench is not running";
    }

    // As CTest's time-out does it: no chance to clean up.
    ASSERT_EQ(kill(holder.pid(), SIGKILL), 0);
    EXPECT_TRUE(holder.terminate(10s));

    for (std::size_t i = 0; i < pidfds.size(); ++i) {
        pollfd exited{pidfds[i], POLLIN, 0};
        // poll returns 1 once the pidfd is readable, that is, once the process has exited; each
        // process gets up to 10 s.
        EXPECT_EQ(poll(&exited, 1, 10000), 1)
            << (i == 0 ? "pcscd" : "the card in reader " + std::to_string(i - 1)) << ", pid "
            << held->pids[i] << ", outlived the killed test";
        close(pidfds[i]);
    }
    // With every process gone, nothing may still accept connections on the socket.
    EXPECT_FALSE(answers(held->socket));

    std::error_code ignored;
    // Removes the folder two levels above the socket; errors are ignored because it may already be
    // gone.
    std::filesystem::remove_all(std::filesystem::path(held->socket).parent_path().parent_path(),
                                ignored);
}

}  // namespace
