// What the reader access library costs on top of the PC/SC service: commands through
// PcSc_SR_WIN and listings through ListReader_WIN against the same calls made directly,
// on one virtual card behind the real pcscd. The variants take turns in short blocks, so a
// machine that speeds up or slows down during the run affects all of them alike, and every
// call is timed on its own: the median call, unlike a mean, ignores the few calls that a
// busy machine preempts.
#include <PCSC/winscard.h>
#include <XbrTestCardPin.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "LibraryInstance.h"
#include "VirtualBench.h"

namespace {

// VERIFY with the test cards' delivered PIN, which the bench's card accepts.
std::vector<BYTE> verifyDefaultPin() {
    std::vector<BYTE> command{0x00, 0x20, 0x00, 0x10, 0x08};
    command.insert(command.end(), std::begin(xbr::kDefaultTestCardPin),
                   std::end(xbr::kDefaultTestCardPin) - 1);
    return command;
}

using Clock = std::chrono::steady_clock;
using qel::bench::LibraryInstance;

// Short turns in many rounds: the load of a shared machine changes within milliseconds,
// and only variants that alternate at that pace see the same load.
struct Settings {
    int rounds = 400;
    int block = 10;  // calls of one variant in a row
};

// One call of a variant; the argument counts the calls.
using Variant = std::function<void(int)>;

struct Row {
    std::string name;
    Variant call;
    std::vector<double> micros;  // of every call
};

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

double median(const std::vector<double>& values) {
    return quantile(values, 0.5);
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// The utility's test loop: WRITE RECORD then READ RECORD of the same record.
class CommandLoop {
  public:
    explicit CommandLoop(SCARDHANDLE card) : card_(card) {
        update_ = {0x00, 0xD2, 0x01, 0x04, 0x40};
        for (std::uint8_t digit = '1'; digit <= '8'; ++digit)
            update_.insert(update_.end(), 8, digit);
    }

    const std::vector<std::uint8_t>& command(int i) const { return i % 2 ? read_ : update_; }
    SCARDHANDLE card() const { return card_; }

  private:
    SCARDHANDLE card_;
    std::vector<std::uint8_t> update_;
    std::vector<std::uint8_t> read_{0x00, 0xB2, 0x01, 0x04, 0x40};
};

Variant rawTransmit(const CommandLoop& loop) {
    return [&loop](int i) {
        std::array<BYTE, XBR_APDU_CAPACITY> response{};
        DWORD length = response.size();
        const auto& command = loop.command(i);
        check(SCardTransmit(loop.card(), SCARD_PCI_T1, command.data(), command.size(), nullptr,
                            response.data(), &length) == SCARD_S_SUCCESS &&
                  length >= 2 && response[length - 2] == 0x90,
              "SCardTransmit failed");
    };
}

Variant libraryTransmit(const LibraryInstance& library, const CommandLoop& loop) {
    return [&library, &loop](int i) {
        std::array<uint8_t, XBR_APDU_CAPACITY> response{};
        uint32_t length = response.size();
        const auto& command = loop.command(i);
        check(library.transmit(loop.card(), SCARD_PROTOCOL_T1,
                               static_cast<uint32_t>(command.size()), command.data(),
                               response.size(), &length, response.data()) == XBR_SUCCESS &&
                  length >= 2 && response[length - 2] == 0x90,
              "PcSc_SR_WIN failed");
    };
}

Variant rawListing(SCARDCONTEXT context) {
    return [context](int) {
        char* names = nullptr;
        DWORD length = SCARD_AUTOALLOCATE;
        check(SCardListReaders(context, nullptr, reinterpret_cast<char*>(&names), &length) ==
                  SCARD_S_SUCCESS,
              "SCardListReaders failed");
        std::array<SCARD_READERSTATE, XBR_MAX_READERS> states{};
        DWORD readers = 0;
        for (const char* name = names; *name != '\0' && readers < states.size();
             name += std::string_view(name).size() + 1) {
            states[readers].szReader = name;
            states[readers++].dwCurrentState = SCARD_STATE_UNAWARE;
        }
        check(SCardGetStatusChange(context, INFINITE, states.data(), readers) == SCARD_S_SUCCESS,
              "SCardGetStatusChange failed");
        SCardFreeMemory(context, names);
    };
}

Variant libraryListing(const LibraryInstance& library) {
    return [&library](int) {
        std::array<ReaderEntry, XBR_MAX_READERS> entries{};
        std::array<XBR_READERSTATE, XBR_MAX_READERS> states{};
        uint32_t readers = 0;
        check(library.listReaders(library.context(), entries.data(), states.data(), &readers) ==
                      XBR_SUCCESS &&
                  readers == 2 && entries[0].dwCardPresent == 1,
              "ListReader_WIN failed");
    };
}

// Every round runs a block of calls of each row, in an order that rotates from round to
// round.
void measure(std::vector<Row>& rows, const Settings& settings) {
    int calls = 0;
    for (int round = 0; round < settings.rounds; ++round) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            auto& row = rows[(k + static_cast<std::size_t>(round)) % rows.size()];
            for (int i = 0; i < settings.block; ++i, ++calls) {
                const auto start = Clock::now();
                row.call(calls);
                row.micros.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        }
    }
}

// Two estimates of the ratio: of the medians and of the lower quartiles (the calls that the
// machine left alone). Where they disagree, the machine was too busy for a verdict.
void report(const std::vector<Row>& rows, const std::vector<double>& targets) {
    std::printf("  %-40s %8s %8s %8s %8s\n", "", "median", "ratio", "p25", "ratio");
    const auto& raw = rows.front().micros;
    std::printf("  %-40s %6.1fus %8s %6.1fus\n", rows.front().name.c_str(), median(raw), "",
                quantile(raw, 0.25));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& micros = rows[r].micros;
        const double ratio = median(micros) / median(raw);
        const double target = targets[r - 1];
        std::printf("  %-40s %6.1fus %8.3f %6.1fus %8.3f   target <= %.2f: %s\n",
                    rows[r].name.c_str(), median(micros), ratio, quantile(micros, 0.25),
                    quantile(micros, 0.25) / quantile(raw, 0.25), target,
                    ratio <= target ? "met" : "missed");
    }
}

bool parseCount(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0;
}

bool parseArgs(int argc, char** argv, Settings& settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        int* target = option == "--rounds"  ? &settings.rounds
                      : option == "--block" ? &settings.block
                                            : nullptr;
        if (target == nullptr || !parseCount(argv[i + 1], *target)) return false;
    }
    return argc % 2 == 1;
}

int run(const Settings& settings) {
    qel::test::VirtualBench bench;
    bench.insert(0);
    const auto work = bench.dir() / "bench";

    SCARDCONTEXT context = 0;
    check(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) == SCARD_S_SUCCESS,
          "SCardEstablishContext failed");
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const std::string reader = qel::test::VirtualBench::readerName(0);
    check(SCardConnect(context, reader.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, &card,
                       &protocol) == SCARD_S_SUCCESS,
          "SCardConnect failed");
    // The records need the PIN and the record file.
    for (const std::vector<BYTE>& command :
         {std::vector<BYTE>{0x00, 0xA4, 0x03, 0x00}, verifyDefaultPin(),
          std::vector<BYTE>{0x00, 0xA4, 0x01, 0x00, 0x02, 0x46, 0x40},
          std::vector<BYTE>{0x00, 0xA4, 0x02, 0x00, 0x02, 0x00, 0x04}}) {
        std::array<BYTE, 2> sw{};
        DWORD length = sw.size();
        check(SCardTransmit(card, SCARD_PCI_T1, command.data(), command.size(), nullptr, sw.data(),
                            &length) == SCARD_S_SUCCESS &&
                  sw[0] == 0x90,
              "card set-up failed");
    }

    // The library's commands go to the connection made here: it is one pcsc-lite client in
    // this process, so both paths drive the very same card handle.
    const LibraryInstance plain(QEL_LIBRARY_PATH, work / "plain", false);
    const LibraryInstance traced(QEL_LIBRARY_PATH, work / "traced", true);
    const CommandLoop loop(card);

    std::printf("Virtual bench: %d rounds, in each %d calls of every variant in turn\n",
                settings.rounds, settings.block);
    std::vector<Row> commands{{"SCardTransmit (raw)", rawTransmit(loop), {}},
                              {"PcSc_SR_WIN, tracing off", libraryTransmit(plain, loop), {}},
                              {"PcSc_SR_WIN, tracing on", libraryTransmit(traced, loop), {}}};
    measure(commands, settings);
    std::printf("Commands (WRITE RECORD and READ RECORD, T=1):\n");
    report(commands, {1.03, 1.10});

    std::vector<Row> listings{{"SCardListReaders + GetStatusChange (raw)", rawListing(context), {}},
                              {"ListReader_WIN, tracing off", libraryListing(plain), {}},
                              {"ListReader_WIN, tracing on", libraryListing(traced), {}}};
    measure(listings, settings);
    std::printf("Listings (two readers):\n");
    report(listings, {1.03, 1.10});

    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parseArgs(argc, argv, settings)) {
        std::cerr << "Usage: e2e_library_bench [--rounds N] [--block N]\n";
        return 2;
    }
    try {
        return run(settings);
    } catch (const std::exception& error) {
        std::cerr << "e2e_library_bench: " << error.what() << "\n";
        return 1;
    }
}
