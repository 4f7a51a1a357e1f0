#include "BenchLayout.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

namespace qel::bench {

std::string ReaderCountProblem(std::string_view given) {
    int readers = 0;
    const char* end = given.data() + given.size();
    const auto [stop, error] = std::from_chars(given.data(), end, readers);
    if (!given.empty() && error == std::errc{} && stop == end && readers >= kSlotsPerDevice &&
        readers <= kMaxReaders && readers % kSlotsPerDevice == 0) {
        return {};
    }
    return "--readers wants an even count from " + std::to_string(kSlotsPerDevice) + " to " +
           std::to_string(kMaxReaders) + ", not '" + std::string(given) + "'";
}

Layout::Layout(int readers, int firstPort, std::filesystem::path confDir,
               std::filesystem::path driver)
    : readers_(readers),
      firstPort_(firstPort),
      confDir_(std::move(confDir)),
      driver_(std::move(driver)) {
    if (const std::string problem = ReaderCountProblem(std::to_string(readers)); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    if (firstPort < 1 || firstPort > 65536 - readers) {
        throw std::invalid_argument("no block of " + std::to_string(readers) +
                                    " TCP ports starts at " + std::to_string(firstPort));
    }
}

std::string Layout::ReaderName(int slot) {
    const int device = slot / kSlotsPerDevice;
    // pcscd numbers two devices of one name alike; each pair has a maker name of its own.
    const std::string maker = device == 0 ? "Acme" : "Acme" + std::to_string(device + 1);
    return maker + " KVR480 00 0" + std::to_string(slot % kSlotsPerDevice);
}

// One vpcd device per pair of readers. The driver keeps its connections in globals shared by
// every device it serves, so each device past the first loads a copy of it of its own: with
// one shared driver, cards in the first slots go unseen.
Device Layout::device(int index) const {
    const std::string name = ReaderName(index * kSlotsPerDevice);
    return {name.substr(0, name.size() - std::string(" 00 00").size()),
            port(index * kSlotsPerDevice),
            index == 0 ? driver_ : confDir_ / ("libifdvpcd-" + std::to_string(index) + ".so")};
}

std::vector<DriverCopy> Layout::driverCopies() const {
    std::vector<DriverCopy> copies;
    for (int index = 1; index < devices(); ++index)
        copies.push_back({driver_, device(index).driver});
    return copies;
}

std::string Layout::readerConf() const {
    std::string text;
    for (int index = 0; index < devices(); ++index) {
        const Device d = device(index);
        text += "FRIENDLYNAME \"" + d.friendlyName + "\"\n" +
                "DEVICENAME   /dev/null:" + std::to_string(d.port) + "\n" + "LIBPATH      " +
                d.driver.string() + "\n\n";
    }
    return text;
}

void Layout::write() const {
    std::filesystem::create_directories(confDir_);
    for (const DriverCopy& copy : driverCopies()) {
        // The driver is usually a link to a versioned file: pcscd gets the file itself.
        std::filesystem::copy_file(std::filesystem::canonical(copy.from), copy.to,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream out(confFile(), std::ios::trunc | std::ios::binary);
    out << readerConf();
    if (!out.flush()) throw std::runtime_error("cannot write " + confFile().string());
}

int PickFirstPort(int readers, const std::function<bool(int port)>& isFree) {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, kPortSpan / readers - 1);
    int port = kPortFirst;
    for (int attempt = 0; attempt < 50; ++attempt) {
        port = kPortFirst + readers * pick(random);
        bool free = true;
        for (int i = 0; i < readers && free; ++i) free = isFree(port + i);
        if (free) break;
    }
    return port;
}

bool PortFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

}  // namespace qel::bench
