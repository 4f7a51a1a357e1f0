// The library's own cost per exchange and per listing, against the test double of the
// service, beside a direct call of that double: rounds alternate between the two so that
// the machine's drift cancels, and the ratio of the medians is printed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "XbrPcScWin.h"
#include "fake_pcsc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 31;
constexpr int kCallsPerRound = 20000;

double NanosPerCall(const std::function<void()>& call) {
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) call();
    const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start);
    return elapsed.count() / kCallsPerRound;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Compare(const char* label, const std::function<void()>& ours,
             const std::function<void()>& direct) {
    std::vector<double> oursNs, directNs, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double a = NanosPerCall(ours);
        const double b = NanosPerCall(direct);
        oursNs.push_back(a);
        directNs.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf("%-40s library %9.1f ns  service %9.1f ns  ratio %6.2f\n", label, Median(oursNs),
                Median(directNs), Median(ratios));
}

const uint8_t kReadRecord[] = {0x00, 0xB2, 0x01, 0x04, 0x40};

void Exchange() {
    uint8_t response[XBR_APDU_CAPACITY];
    uint32_t length = sizeof response;
    PcSc_SR_WIN(1, SCARD_PROTOCOL_T1, sizeof kReadRecord, kReadRecord, sizeof response, &length,
                response);
}

void DirectTransmit() {
    uint8_t response[XBR_APDU_CAPACITY];
    DWORD length = sizeof response;
    SCardTransmit(1, SCARD_PCI_T1, kReadRecord, sizeof kReadRecord, nullptr, response, &length);
}

void List(SCARDCONTEXT context) {
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    uint32_t count = 0;
    ListReader_WIN(context, entries, states, &count);
}

void DirectList(SCARDCONTEXT context) {
    char* names = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&names), &length);
    SCARD_READERSTATE states[2] = {};
    states[0].szReader = names;
    states[1].szReader = names + std::strlen(names) + 1;
    SCardGetStatusChange(context, INFINITE, states, 2);
    SCardFreeMemory(context, names);
}

void Run(const char* mode) {
    SCARDCONTEXT context = 0;
    InitLibrary_WIN(&context);
    char label[64];
    std::snprintf(label, sizeof label, "PcSc_SR_WIN, tracing %s", mode);
    Compare(label, Exchange, DirectTransmit);
    std::snprintf(label, sizeof label, "ListReader_WIN (2 readers), tracing %s", mode);
    Compare(
        label, [context] { List(context); }, [context] { DirectList(context); });
    CloseLibrary_WIN(context);
}

}  // namespace

int main() {
    // The trace file lands in the current folder: measure in a folder of our own.
    char folder[] = "/tmp/xbr-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    std::filesystem::current_path(folder);

    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    fake_pcsc_add_reader("Acme KVR480 00 01", 1);
    std::printf("library against the service double, median of %d interleaved rounds\n", kRounds);
    Run("off");
    // Tracing cannot be switched off again within a process, so it is measured second.
    std::ofstream("PcScLog.txt").close();
    Run("on");

    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
