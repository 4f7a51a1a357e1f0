// The rules of a virtual bench in one place: how many readers it may have, what they are
// called, which TCP port each one's card connects to, and the reader.conf that makes pcscd
// load the vpcd driver for them. The bench script (through qel-bench-layout) and the tests'
// VirtualBench both take them from here, so that a bench looks the same whoever starts it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::bench {

// vpcd serves its readers in pairs, one pair per device: port and port + 1.
inline constexpr int kSlotsPerDevice = 2;
inline constexpr int kDefaultReaders = 2;
// pcscd lists 16 readers at the most.
inline constexpr int kMaxReaders = 16;
// Below the kernel's ephemeral range, so that outgoing connections do not take our ports.
inline constexpr int kPortFirst = 20000;
inline constexpr int kPortSpan = 6000;
inline constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

// Empty when `given` is a count of readers a bench can have, else the words that say why not.
std::string ReaderCountProblem(std::string_view given);

struct Device {
    std::string friendlyName;      // pcscd appends " 00 00" and " 00 01" for the two slots
    int port = 0;                  // of its first slot
    std::filesystem::path driver;  // the LIBPATH pcscd loads for it
};

struct DriverCopy {
    std::filesystem::path from;
    std::filesystem::path to;
};

class Layout {
  public:
    // Throws std::invalid_argument for a count that ReaderCountProblem refuses, or a port
    // block outside 1 to 65535. The copies of the driver go into `confDir`.
    Layout(int readers, int firstPort, std::filesystem::path confDir,
           std::filesystem::path driver = kVpcdDriver);

    int readers() const { return readers_; }
    int devices() const { return readers_ / kSlotsPerDevice; }
    // The name pcscd gives the reader of `slot`, and the port its card connects to.
    static std::string ReaderName(int slot);
    int port(int slot) const { return firstPort_ + slot; }
    Device device(int index) const;
    std::vector<DriverCopy> driverCopies() const;
    std::filesystem::path confFile() const { return confDir_ / "reader.conf"; }
    std::string readerConf() const;
    // Creates the folder, makes the driver copies and writes reader.conf; throws
    // std::filesystem::filesystem_error or std::runtime_error.
    void write() const;

  private:
    int readers_;
    int firstPort_;
    std::filesystem::path confDir_;
    std::filesystem::path driver_;
};

// A first port for `readers` ports in a row that are free now, by `isFree`; pcscd tells
// whether they stayed free. Each bench takes a block of its own size, aligned to it, so two
// benches picking at once rarely collide.
int PickFirstPort(int readers, const std::function<bool(int port)>& isFree);
// Whether a TCP port on every address can be bound now.
bool PortFree(int port);

}  // namespace qel::bench
