// The library's ten entry points, called as a careful program would (valid buffers, the
// lengths of those buffers), against a service whose every answer is the fuzzer's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzService.h"
#include "XbrPcScWin.h"

namespace {

using qel::fuzz::FuzzInput;

constexpr int kMaxSteps = 48;

// A buffer of exactly `size` bytes on the heap, so that any access beyond it is caught.
struct Buffer {
    explicit Buffer(std::size_t n) : size(n), bytes(std::make_unique<uint8_t[]>(n == 0 ? 1 : n)) {}
    std::size_t size;
    std::unique_ptr<uint8_t[]> bytes;
};

// The trace file lives in a folder of its own, the current one only while the library
// opens it (libFuzzer writes its findings relative to the folder it started in). Each
// opening decides whether tracing is on.
void OpenLibrary(SCARDCONTEXT* context, bool tracing) {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qel-fuzz-library-XXXXXX";
        return std::string(mkdtemp(pattern) != nullptr ? pattern : "");
    }();
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (!folder.empty() && home >= 0 && chdir(folder.c_str()) == 0) {
        if (tracing) {
            if (FILE* file = std::fopen("PcScLog.txt", "w")) std::fclose(file);
        } else {
            std::remove("PcScLog.txt");
        }
        InitLibrary_WIN(context);
        if (fchdir(home) != 0) std::abort();
    } else {
        InitLibrary_WIN(context);
    }
    if (home >= 0) close(home);
}

struct Session {
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    uint32_t protocol = SCARD_PROTOCOL_T1;
    std::vector<std::string> readers;
};

void ListReaders(Session& s, FuzzInput& in) {
    auto entries = std::make_unique<ReaderEntry[]>(XBR_MAX_READERS);
    auto states = std::make_unique<XBR_READERSTATE[]>(XBR_MAX_READERS);
    uint32_t count = 0xFFFFFFFF;
    // Without entries the caller only counts the readers.
    const bool countOnly = in.byte() < 0x20;
    const int32_t rc =
        ListReader_WIN(s.context, countOnly ? nullptr : entries.get(), states.get(), &count);
    QEL_FUZZ_FAIL_IF(count > XBR_MAX_READERS);
    if (rc != XBR_SUCCESS || countOnly) return;
    s.readers.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const ReaderEntry& entry = entries[i];
        QEL_FUZZ_FAIL_IF(std::memchr(entry.szReader, '\0', sizeof entry.szReader) == nullptr);
        QEL_FUZZ_FAIL_IF(
            std::memchr(entry.manufacturerID, '\0', sizeof entry.manufacturerID) == nullptr ||
            std::memchr(entry.slotDescription, '\0', sizeof entry.slotDescription) == nullptr);
        QEL_FUZZ_FAIL_IF(entry.dwCardPresent != 0 && entry.dwCardPresent != 1);
        s.readers.emplace_back(entry.szReader);
    }
}

void Connect(Session& s, FuzzInput& in) {
    std::string name;
    if (!s.readers.empty() && in.byte() < 0xC0) {
        name = s.readers[in.upTo(s.readers.size() - 1)];
    } else {
        for (std::size_t n = in.upTo(40); n > 0; --n)
            name.push_back(static_cast<char>(in.byte() | 1));
    }
    Buffer atr(XBR_ATR_CAPACITY);
    uint32_t atrLength = XBR_ATR_CAPACITY;
    uint32_t state = 0;
    uint32_t protocol = 0;
    SCARDHANDLE card = 0;
    if (InitReader_WIN(s.context, name.c_str(), &card, &protocol, &state, atr.bytes.get(),
                       &atrLength) == XBR_SUCCESS) {
        QEL_FUZZ_FAIL_IF(atrLength > XBR_ATR_CAPACITY);
        s.card = card;
        s.protocol = protocol;
    }
}

void Status(Session& s, FuzzInput& in) {
    Buffer names(in.upTo(300));
    Buffer atr(in.upTo(XBR_ATR_CAPACITY));
    uint32_t namesLength = static_cast<uint32_t>(names.size);
    uint32_t atrLength = static_cast<uint32_t>(atr.size);
    uint32_t protocol = 0;
    uint32_t state = 0;
    if (GetCardStatus_WIN(s.card, reinterpret_cast<char*>(names.bytes.get()), &namesLength,
                          &protocol, &state, atr.bytes.get(), &atrLength) == XBR_SUCCESS) {
        QEL_FUZZ_FAIL_IF(atrLength > atr.size);
    }
}

void Exchange(Session& s, FuzzInput& in) {
    Buffer command(in.upTo(XBR_APDU_CAPACITY));
    for (std::size_t i = 0; i < command.size; ++i) command.bytes[i] = in.byte();
    Buffer response(in.upTo(XBR_APDU_CAPACITY));
    uint32_t length = static_cast<uint32_t>(response.size);
    const uint8_t pick = in.byte();
    const uint32_t protocol = pick < 0xE0   ? s.protocol
                              : pick < 0xF0 ? SCARD_PROTOCOL_T0
                                            : in.word();
    if (PcSc_SR_WIN(s.card, protocol, static_cast<uint32_t>(command.size), command.bytes.get(),
                    static_cast<uint32_t>(response.size), &length,
                    response.bytes.get()) == XBR_SUCCESS) {
        // A good exchange always carries SW1 SW2, inside the caller's buffer.
        QEL_FUZZ_FAIL_IF(length > response.size || length < 2);
    }
}

// Warm or cold mostly, now and then a value the contract refuses; an ATR buffer of any
// capacity, so that an ATR longer than it is met.
void Reset(Session& s, FuzzInput& in) {
    const uint8_t pick = in.byte();
    const uint32_t initialization = pick < 0x70   ? SCARD_RESET_CARD
                                    : pick < 0xE0 ? SCARD_UNPOWER_CARD
                                                  : in.word();
    Buffer atr(in.upTo(XBR_ATR_CAPACITY));
    uint32_t atrLength = static_cast<uint32_t>(atr.size);
    uint32_t state = 0;
    uint32_t protocol = 0;
    if (ResetCard_WIN(s.card, initialization, &protocol, &state, atr.bytes.get(), &atrLength) ==
        XBR_SUCCESS) {
        QEL_FUZZ_FAIL_IF(atrLength > atr.size);
        s.protocol = protocol;
    }
}

void Checksum(FuzzInput& in) {
    // A one-byte block gets two bytes of room: that contract reads both whatever the length
    // says. An empty block is never read and sums to 0; from two bytes on the sum is the XOR
    // of the whole block.
    const std::size_t length = in.upTo(300);
    Buffer data(length == 1 ? 2 : length);
    uint8_t expected = 0;
    for (std::size_t i = 0; i < data.size; ++i) {
        data.bytes[i] = in.byte();
        expected = static_cast<uint8_t>(expected ^ data.bytes[i]);
    }
    const uint8_t sum = CheckSum_WIN(static_cast<uint32_t>(length), data.bytes.get());
    QEL_FUZZ_FAIL_IF(length != 1 && sum != expected);
}

void Stopwatch(FuzzInput& in) {
    int64_t start = 0;
    int64_t end = 0;
    Zarnek_Time(&start, &end, 1);
    const double seconds = Zarnek_Time(&start, &end, static_cast<int32_t>(in.word()) | 2);
    QEL_FUZZ_FAIL_IF(!(seconds >= 0.0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzServiceFeed(data, size);
    FuzzInput& in = FuzzServiceInput();
    Session s;
    OpenLibrary(&s.context, in.byte() & 1);
    for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
        switch (in.byte() % 10) {
            case 0:
                ListReaders(s, in);
                break;
            case 1:
                Connect(s, in);
                break;
            case 2:
                Status(s, in);
                break;
            case 3:
            case 4:
                Exchange(s, in);
                break;
            case 5:
                CloseReader_WIN(s.card);
                break;
            case 6:
                Checksum(in);
                break;
            case 7:
                Stopwatch(in);
                break;
            case 8:
                CloseLibrary_WIN(s.context);
                OpenLibrary(&s.context, in.byte() & 1);
                break;
            case 9:
                Reset(s, in);
                break;
        }
    }
    CloseLibrary_WIN(s.context);
    // Every reader list the service handed out has been given back.
    QEL_FUZZ_FAIL_IF(FuzzServiceOutstandingLists() != 0);
    return 0;
}
