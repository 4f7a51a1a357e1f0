#include "VirtualBench.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>

#include "ChildProcess.h"
#include "ReaderPoll.h"

namespace qel::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kSocketVariable = "PCSCLITE_CSOCK_NAME";
constexpr const char* kPinVariable = "QEL_TEST_CARD_PIN";
constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr int kSlotsPerDevice = 2;  // vpcd serves two readers per device: port and port + 1
// Below the kernel's ephemeral range, so outgoing connections do not take our ports.
constexpr int kPortFirst = 20000;
constexpr int kPortSpan = 6000;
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

bool portFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

// A first port of `count` free ones in a row; pcscd tells whether they stayed free.
int pickPorts(int count) {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, kPortSpan / count - 1);
    int port = kPortFirst;
    for (int attempt = 0; attempt < 50; ++attempt) {
        port = kPortFirst + count * pick(random);
        bool free = true;
        for (int i = 0; i < count && free; ++i) free = portFree(port + i);
        if (free) break;
    }
    return port;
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
    if (readers < kSlotsPerDevice || readers > kMaxReaders || readers % kSlotsPerDevice != 0) {
        throw std::invalid_argument("a bench has an even count of 2 to 16 readers, not " +
                                    std::to_string(readers));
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
    const int device = reader / kSlotsPerDevice;
    // pcscd numbers two devices of one name alike; each pair has a maker name of its own.
    const std::string maker = device == 0 ? "Acme" : "Acme" + std::to_string(device + 1);
    return maker + " KVR480 00 0" + std::to_string(reader % kSlotsPerDevice);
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

// One vpcd device per pair of readers. The driver keeps its connections in globals shared by
// every device it serves, so each device past the first loads a copy of it of its own:
// with one shared driver, cards in the first slots go unseen.
void VirtualBench::writeReaderConf(int port) const {
    const auto conf = dir_ / "conf";
    std::filesystem::create_directories(conf);
    std::ofstream out(conf / "reader.conf", std::ios::trunc);
    for (int device = 0; device < readers_ / kSlotsPerDevice; ++device) {
        std::filesystem::path driver = kVpcdDriver;
        if (device > 0) {
            driver = conf / ("libifdvpcd-" + std::to_string(device) + ".so");
            std::filesystem::copy_file(std::filesystem::canonical(kVpcdDriver), driver,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const std::string name = readerName(device * kSlotsPerDevice);
        out << "FRIENDLYNAME \"" << name.substr(0, name.size() - 6) << "\"\n"
            << "DEVICENAME   /dev/null:" << port + device * kSlotsPerDevice << "\n"
            << "LIBPATH      " << driver.string() << "\n\n";
    }
    if (!out.flush()) throw std::runtime_error("cannot write the reader configuration");
}

// pcscd 1.9.9 always serves /run/pcscd/pcscd.comm, so it runs in a mount namespace of its
// own where that folder is the bench's run folder. /run/pcscd need not exist on the host,
// hence a private tmpfs over /run to create it in. Without root, a user namespace allows it.
bool VirtualBench::launchService(int port) {
    writeReaderConf(port);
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
                             (dir_ / "conf/reader.conf").string()});
    const auto log = dir_ / "pcscd.log";
    std::ofstream(log, std::ios::app) << "=== start, port " << port << "\n";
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
        const int port = pickPorts(readers_);
        if (launchService(port)) {
            port_ = port;
            return;
        }
        std::cerr << "VirtualBench: no readers on port " << port << " (attempt " << attempt
                  << "), trying another\n";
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
    std::vector<std::string> argv{QEL_VIRTUAL_CARD_PATH, "--port", std::to_string(port_ + reader)};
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
    card->terminate(stateTimeout());
    throw std::runtime_error("the reader did not see the card in reader " + std::to_string(reader) +
                             lastLines(dir_ / cardLog(reader), 5));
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
