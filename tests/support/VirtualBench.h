// A private PC/SC bench for one test: pcscd with virtual readers ("Acme KVR480 00 00" and
// "Acme KVR480 00 01", then "Acme2 KVR480 00 00" and so on in pairs) in a folder of its own,
// and virtual cards on request. While it lives, PCSCLITE_CSOCK_NAME points this process's
// PC/SC clients (also a dlopen'd libpcsclite) at it; destruction stops every process of the
// bench and removes the folder.
//
// pcscd and the cards are children of the thread that made the bench and die with it, also
// when the test crashes or is killed: make the bench on a thread that outlives its use (the
// test's main thread). A killed test leaves only the folder, with the logs.
#ifndef QEL_TEST_VIRTUAL_BENCH_H
#define QEL_TEST_VIRTUAL_BENCH_H

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchLayout.h"

namespace qel::test {

class ChildProcess;

class VirtualBench {
  public:
    static constexpr int kDefaultReaders = bench::kDefaultReaders;
    static constexpr int kMaxReaders = bench::kMaxReaders;

    // Starts pcscd and waits until it lists every reader; throws std::runtime_error.
    // `readers` is even, from 2 to kMaxReaders. One bench per process: a second throws.
    explicit VirtualBench(int readers = kDefaultReaders);
    ~VirtualBench();
    VirtualBench(const VirtualBench&) = delete;
    VirtualBench& operator=(const VirtualBench&) = delete;

    // Returns once the reader reports the card present (or absent); throws on failure.
    // cardOptions go to qel-virtual-card as they are, e.g. {"--leave-after", "3"}; the
    // card, and only the card, gets QEL_TEST_CARD_PIN from this process's environment.
    void insert(int reader, const std::vector<std::string>& cardOptions = {});
    void remove(int reader);
    // Takes the card out and puts this one in at once, without waiting for the reader to
    // see the reader empty: a swap faster than anyone's poll. Returns once the new card
    // answers the reader.
    void swap(int reader, const std::vector<std::string>& cardOptions = {});

    // Stops the cards and pcscd now, for tests of a service that has gone away.
    void stop();
    // Starts pcscd again in the same folder, under the same socket name, without a card.
    void restart();

    static std::string readerName(int reader);
    int readers() const { return readers_; }
    const std::string& socketName() const { return socketName_; }
    const std::filesystem::path& dir() const { return dir_; }
    // 0 when none runs.
    pid_t pcscdPid() const;
    pid_t cardPid(int reader) const;

  private:
    void startService();
    bool launchService(const bench::Layout& layout);
    void checkReader(int reader) const;
    std::unique_ptr<ChildProcess> startCard(int reader,
                                            const std::vector<std::string>& cardOptions);
    void waitForCard(int reader);

    int readers_;
    std::filesystem::path dir_;
    std::string socketName_;
    std::optional<std::string> previousSocketName_;
    std::optional<bench::Layout> layout_;
    std::unique_ptr<ChildProcess> pcscd_;
    std::vector<std::unique_ptr<ChildProcess>> cards_;
};

}  // namespace qel::test

#endif
