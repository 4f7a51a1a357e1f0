// A private PC/SC bench for one test: pcscd with the two virtual readers "Acme KVR480 00 00"
// and "Acme KVR480 00 01" in a folder of its own, and virtual cards on request. While it
// lives, PCSCLITE_CSOCK_NAME points this process's PC/SC clients (also a dlopen'd
// libpcsclite) at it; destruction stops every process of the bench and removes the folder.
#ifndef QEL_TEST_VIRTUAL_BENCH_H
#define QEL_TEST_VIRTUAL_BENCH_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

class VirtualBench {
  public:
    static constexpr int kSlots = 2;

    // Starts pcscd and waits until it lists both readers; throws std::runtime_error.
    VirtualBench();
    ~VirtualBench();
    VirtualBench(const VirtualBench&) = delete;
    VirtualBench& operator=(const VirtualBench&) = delete;

    // Returns once the reader reports the card present (or absent); throws on failure.
    // cardOptions go to qel-virtual-card as they are, e.g. {"--leave-after", "3"}.
    void insert(int slot, const std::vector<std::string>& cardOptions = {});
    void remove(int slot);

    // Stops the cards and pcscd now, for tests of a service that has gone away.
    void stop();
    // Starts pcscd again in the same folder, under the same socket name, without a card.
    void restart();

    static std::string readerName(int slot);
    const std::string& socketName() const { return socketName_; }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    int runScript(const std::vector<std::string>& args) const;
    void runOrThrow(const std::vector<std::string>& args) const;

    std::filesystem::path dir_;
    std::string socketName_;
    std::optional<std::string> previousSocketName_;
    bool stopped_ = false;
};

}  // namespace qel::test

#endif
