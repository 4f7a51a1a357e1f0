#include "VirtualBench.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "ChildProcess.h"
#include "ReaderPoll.h"

namespace qel::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kSocketVariable = "PCSCLITE_CSOCK_NAME";
constexpr const char* kPinVariable = "QEL_TEST_CARD_PIN";
constexpr int kStartAttempts = 5;
// A pcscd whose port was taken lists no readers, and does so at once.
constexpr milliseconds kReadersListedWithin{1000};

milliseconds stateTimeout() {
    const char* text = std::getenv("VBENCH_TIMEOUT");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return milliseconds(1000 * (seconds > 0 ? seconds : 10));
}

std::filesystem::path makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a bench folder from " + pattern);
    }
    return pattern;
}

std::string lastLines(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string text;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += "\n  " + lines[i];
    }
    return text;
}

std::string cardLog(int reader) {
    return "card" + std::to_string(reader) + ".log";
}

}  // namespace

VirtualBench::VirtualBench(int readers) : readers_(readers) {
    // The client library keeps the first socket name it saw for the rest of the process, and
    // the reader access library never unloads it: a second bench would not be reached.
    static std::atomic<int> benchesInProcess{0};
    if (benchesInProcess++ > 0) {
        throw std::logic_error(
            "one bench per process, as ctest runs the tests: pick one with --gtest_filter");
    }
    if (const std::string problem = bench::ReaderCountProblem(std::to_string(readers));
        !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    dir_ = makeTempDir();
    socketName_ = (dir_ / "run/pcscd.comm").string();
    cards_.resize(static_cast<std::size_t>(readers));
    if (const char* previous = std::getenv(kSocketVariable)) previousSocketName_ = previous;
    // Before the first service call of this process: the client library reads it only once.
    setenv(kSocketVariable, socketName_.c_str(), 1);
    try {
        startService();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        throw;
    }
}

VirtualBench::~VirtualBench() {
    try {
        stop();
    } catch (const std::exception& error) {
        std::cerr << "VirtualBench: " << error.what() << "\n";
    }
    if (previousSocketName_) {
        setenv(kSocketVariable, previousSocketName_->c_str(), 1);
    } else {
        unsetenv(kSocketVariable);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string VirtualBench::readerName(int reader) {
    return bench::Layout::ReaderName(reader);
}

pid_t VirtualBench::pcscdPid() const {
    return pcscd_ && pcscd_->running() ? pcscd_->pid() : 0;
}

pid_t VirtualBench::cardPid(int reader) const {
    checkReader(reader);
    const auto& card = cards_[static_cast<std::size_t>(reader)];
    return card && card->running() ? card->pid() : 0;
}

void VirtualBench::checkReader(int reader) const {
    if (reader < 0 || reader >= readers_) {
        throw std::out_of_range("the bench has no reader " + std::to_string(reader));
    }
}

// pcscd 1.9.9 always serves /run/pcscd/pcscd.comm, so it runs in a mount namespace of its
// own where that folder is the bench's run folder. /run/pcscd need not exist on the host,
// hence a private tmpfs over /run to create it in. Without root, a user namespace allows it.
bool VirtualBench::launchService(const bench::Layout& layout) {
    layout.write();
    const auto run = dir_ / "run";
    std::filesystem::create_directories(run);
    std::filesystem::remove(run / "pcscd.comm");
    std::vector<std::string> argv{"unshare", "--mount", "--propagation", "private"};
    if (geteuid() != 0) argv.insert(argv.begin() + 1, "-r");
    const char* debug = std::getenv("VBENCH_DEBUG");
    argv.insert(argv.end(), {"sh", "-c",
                             "mount -t tmpfs -o mode=0755,size=1m qel-bench /run && "
                             "mkdir /run/pcscd && mount --bind \"$1\" /run/pcscd && "
                             "exec pcscd -f $2 -c \"$3\"",
                             "qel-bench", run.string(),
                             debug != nullptr && std::string(debug) == "1" ? "-d -a" : "",
                             layout.confFile().string()});
    const auto log = dir_ / "pcscd.log";
    std::ofstream(log, std::ios::app) << "=== start, port " << layout.port(0) << "\n";
    // pcscd never sees the cards' PIN.
    pcscd_ = std::make_unique<ChildProcess>(argv, environmentWithout({kPinVariable}), log);

    using readers::Condition;
    const auto alive = [this] { return pcscd_->running(); };
    if (!readers::waitFor({Condition::service()}, stateTimeout(), alive).reached) return false;
    std::vector<Condition> listed{Condition::readerCount(static_cast<std::size_t>(readers_))};
    for (int reader = 0; reader < readers_; ++reader) {
        listed.push_back(Condition::listed(readerName(reader)));
    }
    return readers::waitFor(listed, kReadersListedWithin, alive).reached;
}

void VirtualBench::startService() {
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        layout_.emplace(readers_, bench::PickFirstPort(readers_, bench::PortFree), dir_ / "conf");
        if (launchService(*layout_)) return;
        std::cerr << "VirtualBench: no readers on port " << layout_->port(0) << " (attempt "
                  << attempt << "), trying another\n";
        pcscd_->terminate(stateTimeout());
    }
    throw std::runtime_error("pcscd did not come up; see " + (dir_ / "pcscd.log").string() +
                             lastLines(dir_ / "pcscd.log", 5));
}

void VirtualBench::swap(int reader, const std::vector<std::string>& cardOptions) {
    checkReader(reader);
    auto& card = cards_[static_cast<std::size_t>(reader)];
    // The new card queues at vpcd's port while the old one still holds it, so it is in the
    // moment the old one leaves.
    std::unique_ptr<ChildProcess> old = std::move(card);
    card = startCard(reader, cardOptions);
    if (old) old->terminate(stateTimeout());
    waitForCard(reader);
}

void VirtualBench::insert(int reader, const std::vector<std::string>& cardOptions) {
    checkReader(reader);
    auto& card = cards_[static_cast<std::size_t>(reader)];
    if (card && card->running()) {
        throw std::logic_error("reader " + std::to_string(reader) + " already holds a card");
    }
    card = startCard(reader, cardOptions);
    waitForCard(reader);
}

std::unique_ptr<ChildProcess> VirtualBench::startCard(int reader,
                                                      const std::vector<std::string>& cardOptions) {
    if (!pcscd_ || !pcscd_->running()) throw std::logic_error("the bench is stopped");
    std::vector<std::string> argv{QEL_VIRTUAL_CARD_PATH, "--port",
                                  std::to_string(layout_->port(reader))};
    argv.insert(argv.end(), cardOptions.begin(), cardOptions.end());
    const auto log = dir_ / cardLog(reader);
    {
        // Marks where this card's lines begin: a test reads what the card received.
        std::ofstream marker(log, std::ios::app);
        marker << "=== vbench insert:";
        for (const auto& option : cardOptions) marker << ' ' << option;
        marker << "\n";
    }
    return std::make_unique<ChildProcess>(argv, environmentWithout({}), log);
}

void VirtualBench::waitForCard(int reader) {
    auto& card = cards_[static_cast<std::size_t>(reader)];
    const auto alive = [&card] { return card->running(); };
    if (readers::waitFor({readers::Condition::present(readerName(reader))}, stateTimeout(), alive)
            .reached) {
        return;
    }
    // What the card and the service last said tells a card that never connected from a
    // service that stopped looking.
    const bool cardRan = card->running();
    card->terminate(stateTimeout());
    throw std::runtime_error(
        "the reader did not see the card in reader " + std::to_string(reader) +
        (cardRan ? "" : " (the card ended)") + (pcscd_->running() ? "" : " (pcscd has ended)") +
        lastLines(dir_ / cardLog(reader), 5) + lastLines(dir_ / "pcscd.log", 5));
}

void VirtualBench::remove(int reader) {
    checkReader(reader);
    auto& card = cards_[static_cast<std::size_t>(reader)];
    if (card) card->terminate(stateTimeout());
    card.reset();
    if (pcscd_ && pcscd_->running() &&
        !readers::waitFor({readers::Condition::absent(readerName(reader))}, stateTimeout())
             .reached) {
        throw std::runtime_error("the reader still reports a card in reader " +
                                 std::to_string(reader));
    }
}

void VirtualBench::stop() {
    for (auto& card : cards_) {
        if (card) card->terminate(stateTimeout());
        card.reset();
    }
    if (pcscd_) pcscd_->terminate(stateTimeout());
    pcscd_.reset();
}

void VirtualBench::restart() {
    stop();
    startService();
}

}  // namespace qel::test
