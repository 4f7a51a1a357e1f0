// Test double of the PC/SC service: pcsc-lite's entry points over a scripted state.
#define FAKE_PCSC_BUILDING
// The Windows header declares the protocol blocks as imported data; this module defines them.
#define WINSCARDDATA
#include "fake_pcsc.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "PcscEntryPoints.h"

#ifdef _WIN32
// C linkage keeps the plain names the library looks up; each platform's attribute puts them in the
// module's exported symbols.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Every entry point of the list is exported; the definitions below must match it.
#define FAKE_DECLARE(name, exported, result, parameters) \
    FAKE_EXPORT result XBR_PCSC_CALL exported parameters;
// Under extern "C" a definition whose signature differs from its declaration here conflicts and
// fails to compile.
XBR_PCSC_ENTRY_POINTS(FAKE_DECLARE)
#undef FAKE_DECLARE
#define FAKE_BLOCK(name, protocol) \
    FAKE_EXPORT const SCARD_IO_REQUEST name{protocol, sizeof(SCARD_IO_REQUEST)};
XBR_PCSC_PROTOCOL_BLOCKS(FAKE_BLOCK)
#undef FAKE_BLOCK

namespace {

#ifndef _WIN32
// A program names the service it talks to by pcsc-lite's socket variable, and keeps one
// tester per reader of that service (the reader claim). This double is a service of its
// own process, so it gets a name of its own: tests in parallel processes must not claim
// each other's "Acme KVR480 00 00".
__attribute__((constructor)) void NameThisService() {
    // The process id makes the name unique: process 4242 names its service "fake-pcsc-4242".
    const std::string name = "fake-pcsc-" + std::to_string(getpid());
    // The last argument 0 keeps a value that is already set, so an environment that names the
    // service wins.
    setenv("PCSCLITE_CSOCK_NAME", name.c_str(), 0);
}
#endif

// The upper half of an event state carries pcsc-lite's event counter; callers must test
// bits, so the double never reports bare flags.
constexpr DWORD kEventCounter = 0x00010000;
// With the counter bit set, a caller that compares the event state to SCARD_STATE_PRESENT with ==
// sees a mismatch; only a bit test finds the card.
constexpr DWORD kPresentState = kEventCounter | SCARD_STATE_PRESENT | SCARD_STATE_CHANGED;
constexpr DWORD kEmptyState = kEventCounter | SCARD_STATE_EMPTY | SCARD_STATE_CHANGED;

// Everything the double scripts and records, held in one instance reached through S() and guarded
// by Lock().
struct State {
    std::string readerList;  // the multi-string, final NUL included; empty: no reader
    // One state per reader, in the order of readerList; SCardGetStatusChange indexes it by a
    // name's position in that list.
    std::vector<DWORD> eventStates;
    // Value-initialized to zero, which is SCARD_S_SUCCESS, so every call succeeds until a test
    // scripts a failure for it.
    std::array<LONG, FAKE_CALL_COUNT> results{};
    std::array<FakeCallRecord, FAKE_CALL_COUNT> records{};
    // Defaults that SCardConnect, SCardReconnect and SCardStatus hand out until a test sets
    // others.
    DWORD protocol = SCARD_PROTOCOL_T1;
    std::vector<unsigned char> atr{0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                                   0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
    SCARDHANDLE card = 0x5A5A0001;
    SCARDCONTEXT context = 0x1C0C0001;
    // Set by a successful SCardConnect and reported by SCardStatus; SCardDisconnect leaves it as
    // it is.
    std::string connectedReader;
    // Answers queued by tests, taken first in first out; with the queue empty SCardTransmit
    // answers 90 00.
    std::deque<std::vector<unsigned char>> responses;
    std::vector<std::vector<unsigned char>> commands;  // SCardTransmit's, in order
    // Always the latest command, even after the record of all commands has stopped growing.
    std::vector<unsigned char> lastCommand;
    // Raised by each successful SCardListReaders and lowered by each SCardFreeMemory, so a count
    // above zero after a test means a list was not freed.
    long outstandingLists = 0;
};

// A function-local static is built on first use, thread-safely.
State& S() {
    static State state;
    return state;
}

// Callers may use the service from several threads at once, as pcsc-lite allows.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
// Each exported function takes this lock first; Record, Result and ReaderNames take none and rely
// on it, and since std::mutex is not recursive they must not lock again.
#define FAKE_LOCKED const std::lock_guard<std::mutex> fakeLock(Lock())

// What a failing call leaves in its output words: a service may write them on failure, so
// callers must not pass them on.
constexpr DWORD kScribble = 0xBAD;

constexpr std::size_t kCommandsKept = 100000;

// Counts the call as it hands out the record; each entry point does this before checking its
// scripted result, so failed calls are counted too.
FakeCallRecord& Record(FakeCall call) {
    FakeCallRecord& record = S().records[call];
    ++record.count;
    return record;
}

LONG Result(FakeCall call) {
    return S().results[call];
}

// Splits the multi-string: "A\0B\0\0" gives {"A", "B"}, reading "A" at 0 and "B" at 2, then
// stopping at the empty name at 4.
std::vector<std::string> ReaderNames() {
    std::vector<std::string> names;
    const std::string& list = S().readerList;
    for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
        names.emplace_back(list.c_str() + at);
        at += names.back().size() + 1;
    }
    return names;
}

}  // namespace

extern "C" {

void fake_pcsc_reset(void) {
    FAKE_LOCKED;
    const long outstanding = S().outstandingLists;
    // Every script, record and queue goes back to its default.
    S() = State{};
    S().outstandingLists = outstanding;  // lists still held by a caller stay accounted for
}

void fake_pcsc_set_reader_list(const char* multi_string, size_t bytes) {
    FAKE_LOCKED;
    S().readerList.assign(multi_string, bytes);
    // Replacing the list drops earlier event states; each reader starts without a card.
    S().eventStates.assign(ReaderNames().size(), kEmptyState);
}

void fake_pcsc_add_reader(const char* name, int card_present) {
    FAKE_LOCKED;
    std::string& list = S().readerList;
    // "A\0\0" becomes "A\0", then "A\0B\0\0"; an empty list simply becomes "B\0\0".
    if (!list.empty()) list.pop_back();  // the terminating empty name
    list.append(name);
    list.push_back('\0');
    list.push_back('\0');
    S().eventStates.push_back(card_present ? kPresentState : kEmptyState);
}

void fake_pcsc_set_event_state(size_t index, DWORD event_state) {
    FAKE_LOCKED;
    // Missing states in between are filled as empty; an index past the readers is stored but only
    // read once a reader at that position exists.
    if (S().eventStates.size() <= index) S().eventStates.resize(index + 1, kEmptyState);
    S().eventStates[index] = event_state;
}

void fake_pcsc_set_result(FakeCall call, LONG rv) {
    FAKE_LOCKED;
    S().results[call] = rv;
}
void fake_pcsc_set_protocol(DWORD protocol) {
    FAKE_LOCKED;
    S().protocol = protocol;
}
void fake_pcsc_set_atr(const unsigned char* atr, size_t length) {
    FAKE_LOCKED;
    S().atr.assign(atr, atr + length);
}
void fake_pcsc_set_card_handle(SCARDHANDLE handle) {
    FAKE_LOCKED;
    S().card = handle;
}
void fake_pcsc_set_context_handle(SCARDCONTEXT context) {
    FAKE_LOCKED;
    S().context = context;
}

void fake_pcsc_push_response(const unsigned char* response, size_t length) {
    FAKE_LOCKED;
    S().responses.emplace_back(response, response + length);
}

// The pointer stays valid only until the next SCardTransmit or reset replaces the bytes.
const unsigned char* fake_pcsc_last_command(size_t* length) {
    FAKE_LOCKED;
    *length = S().lastCommand.size();
    return S().lastCommand.data();
}

size_t fake_pcsc_command_count(void) {
    FAKE_LOCKED;
    return S().commands.size();
}

// at throws std::out_of_range for an index at or past fake_pcsc_command_count().
const unsigned char* fake_pcsc_command(size_t index, size_t* length) {
    FAKE_LOCKED;
    *length = S().commands.at(index).size();
    return S().commands.at(index).data();
}

// The record lives in the shared state, so later calls and resets change what it points to.
const FakeCallRecord* fake_pcsc_record(FakeCall call) {
    FAKE_LOCKED;
    return &S().records[call];
}
long fake_pcsc_outstanding_lists(void) {
    FAKE_LOCKED;
    return S().outstandingLists;
}

// ---- the service's entry points ----

LONG XBR_PCSC_CALL SCardEstablishContext(DWORD dwScope, LPCVOID, LPCVOID,
                                         LPSCARDCONTEXT phContext) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_ESTABLISH_CONTEXT);
    record.scope = dwScope;
    if (Result(FAKE_ESTABLISH_CONTEXT) != SCARD_S_SUCCESS) {
        *phContext = kScribble;
        return Result(FAKE_ESTABLISH_CONTEXT);
    }
    *phContext = S().context;
    return SCARD_S_SUCCESS;
}

LONG XBR_PCSC_CALL SCardReleaseContext(SCARDCONTEXT hContext) {
    FAKE_LOCKED;
    Record(FAKE_RELEASE_CONTEXT).context = hContext;
    return Result(FAKE_RELEASE_CONTEXT);
}

LONG XBR_PCSC_CALL SCardListReaders(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders,
                                    LPDWORD pcchReaders) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_LIST_READERS);
    record.context = hContext;
    record.groups = mszGroups;
    record.length_in = *pcchReaders;
    if (Result(FAKE_LIST_READERS) != SCARD_S_SUCCESS) return Result(FAKE_LIST_READERS);
    // A scripted result outranks an empty list, so a test can fail the call even with readers set.
    if (S().readerList.empty()) return SCARD_E_NO_READERS_AVAILABLE;
    // Only the auto-allocation form is served; a call that asks for the needed size is refused.
    if (*pcchReaders != SCARD_AUTOALLOCATE) return SCARD_E_INVALID_PARAMETER;
    auto* copy = static_cast<char*>(std::malloc(S().readerList.size()));
    std::memcpy(copy, S().readerList.data(), S().readerList.size());
    // In auto-allocation mszReaders really points at a char*, so the address of the copy is
    // written into the caller's pointer.
    std::memcpy(mszReaders, &copy, sizeof copy);
    *pcchReaders = static_cast<DWORD>(S().readerList.size());
    ++S().outstandingLists;
    return SCARD_S_SUCCESS;
}

LONG XBR_PCSC_CALL SCardFreeMemory(SCARDCONTEXT hContext, LPCVOID pvMem) {
    FAKE_LOCKED;
    Record(FAKE_FREE_MEMORY).context = hContext;
    // A scripted failure is only reported: the memory itself is gone either way, so tests
    // stay free of leaks the double would otherwise make.
    std::free(const_cast<void*>(pvMem));
    // Lowered even when a failure is scripted, matching the memory that was freed.
    --S().outstandingLists;
    return Result(FAKE_FREE_MEMORY);
}

#ifndef FAKE_PCSC_WITHOUT_GET_STATUS_CHANGE
LONG XBR_PCSC_CALL SCardGetStatusChange(SCARDCONTEXT hContext, DWORD dwTimeout,
                                        XBR_PCSC_READERSTATE* rgReaderStates, DWORD cReaders) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_GET_STATUS_CHANGE);
    record.context = hContext;
    record.timeout = dwTimeout;
    record.reader_count = cReaders;
    // At most 16 current states are kept; reader_count still records how many were passed.
    for (DWORD i = 0; i < cReaders && i < 16; ++i) {
        record.current_states[i] = rgReaderStates[i].dwCurrentState;
    }
    if (Result(FAKE_GET_STATUS_CHANGE) != SCARD_S_SUCCESS) return Result(FAKE_GET_STATUS_CHANGE);
    const std::vector<std::string> names = ReaderNames();
    for (DWORD i = 0; i < cReaders; ++i) {
        const auto found = std::find(names.begin(), names.end(), rgReaderStates[i].szReader);
        // The first unknown name ends the call, leaving earlier entries already updated.
        if (found == names.end()) return SCARD_E_UNKNOWN_READER;
        rgReaderStates[i].dwEventState =
            S().eventStates[static_cast<std::size_t>(found - names.begin())];
    }
    return SCARD_S_SUCCESS;
}
#endif

LONG XBR_PCSC_CALL SCardConnect(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode,
                                DWORD dwPreferredProtocols, LPSCARDHANDLE phCard,
                                LPDWORD pdwActiveProtocol) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_CONNECT);
    record.context = hContext;
    record.share_mode = dwShareMode;
    record.preferred_protocols = dwPreferredProtocols;
    // A name longer than the record's array is cut short there.
    std::snprintf(record.reader, sizeof record.reader, "%s", szReader);
    if (Result(FAKE_CONNECT) != SCARD_S_SUCCESS) {
        *phCard = kScribble;
        *pdwActiveProtocol = kScribble;
        return Result(FAKE_CONNECT);
    }
    S().connectedReader = szReader;
    *phCard = S().card;
    *pdwActiveProtocol = S().protocol;
    return SCARD_S_SUCCESS;
}

LONG XBR_PCSC_CALL SCardReconnect(SCARDHANDLE hCard, DWORD dwShareMode, DWORD dwPreferredProtocols,
                                  DWORD dwInitialization, LPDWORD pdwActiveProtocol) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_RECONNECT);
    record.card = hCard;
    record.share_mode = dwShareMode;
    record.preferred_protocols = dwPreferredProtocols;
    // The initialization is recorded as the disposition; the protocol handed back is the scripted
    // one.
    record.disposition = dwInitialization;
    if (Result(FAKE_RECONNECT) != SCARD_S_SUCCESS) {
        *pdwActiveProtocol = kScribble;
        return Result(FAKE_RECONNECT);
    }
    *pdwActiveProtocol = S().protocol;
    return SCARD_S_SUCCESS;
}

LONG XBR_PCSC_CALL SCardStatus(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen,
                               LPDWORD pdwState, LPDWORD pdwProtocol, LPBYTE pbAtr,
                               LPDWORD pcbAtrLen) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_STATUS);
    record.card = hCard;
    // A missing length pointer is recorded as 0.
    record.length_in = pcchReaderLen ? *pcchReaderLen : 0;
    record.atr_length_in = pcbAtrLen ? *pcbAtrLen : 0;
    if (Result(FAKE_STATUS) != SCARD_S_SUCCESS) {
        for (LPDWORD word : {pdwState, pdwProtocol, pcbAtrLen}) {
            if (word != nullptr) *word = kScribble;
        }
        return Result(FAKE_STATUS);
    }
    const std::string& name = S().connectedReader;
    // A multi-string: the name and an empty name behind it.
    const DWORD nameLength = static_cast<DWORD>(name.size() + 2);
    if (pcchReaderLen != nullptr) {
        // With no buffer the call only reports the needed length; with too small a buffer it fails
        // before writing the length back.
        if (szReaderName != nullptr && *pcchReaderLen < nameLength) {
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        if (szReaderName != nullptr) {
            std::memcpy(szReaderName, name.c_str(), name.size() + 1);
            szReaderName[name.size() + 1] = '\0';
        }
        *pcchReaderLen = nameLength;
    }
    if (pcbAtrLen != nullptr) {
        // The ATR follows the same rule: a length query, a refusal that leaves the length as it
        // was, or a full copy.
        if (pbAtr != nullptr && *pcbAtrLen < S().atr.size()) return SCARD_E_INSUFFICIENT_BUFFER;
        if (pbAtr != nullptr) std::memcpy(pbAtr, S().atr.data(), S().atr.size());
        *pcbAtrLen = static_cast<DWORD>(S().atr.size());
    }
    // The state is always present, powered and negotiable, whatever the handle.
    if (pdwState != nullptr) *pdwState = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
    if (pdwProtocol != nullptr) *pdwProtocol = S().protocol;
    return SCARD_S_SUCCESS;
}

LONG XBR_PCSC_CALL SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_DISCONNECT);
    record.card = hCard;
    record.disposition = dwDisposition;
    return Result(FAKE_DISCONNECT);
}

LONG XBR_PCSC_CALL SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci,
                                 LPCBYTE pbSendBuffer, DWORD cbSendLength,
                                 SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer,
                                 LPDWORD pcbRecvLength) {
    FAKE_LOCKED;
    FakeCallRecord& record = Record(FAKE_TRANSMIT);
    record.card = hCard;
    record.pci = pioSendPci;
    record.recv_pci = pioRecvPci;
    // The caller's capacity is recorded before anything fails.
    record.length_in = *pcbRecvLength;
    // The command is recorded even when a failure is scripted.
    S().lastCommand.assign(pbSendBuffer, pbSendBuffer + cbSendLength);
    // Benchmarks send millions: the record stops growing where no test reaches.
    if (S().commands.size() < kCommandsKept) S().commands.push_back(S().lastCommand);
    if (Result(FAKE_TRANSMIT) != SCARD_S_SUCCESS) return Result(FAKE_TRANSMIT);
    std::vector<unsigned char> response{0x90, 0x00};
    if (!S().responses.empty()) {
        // The queued answer is taken out before the size check, so when the buffer is too small a
        // retry gets the next answer or 90 00.
        response = std::move(S().responses.front());
        S().responses.pop_front();
    }
    if (*pcbRecvLength < response.size()) {
        *pcbRecvLength = static_cast<DWORD>(response.size());
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    // An empty answer copies nothing, so no receive buffer is touched.
    if (!response.empty()) std::memcpy(pbRecvBuffer, response.data(), response.size());
    *pcbRecvLength = static_cast<DWORD>(response.size());
    return SCARD_S_SUCCESS;
}

}  // extern "C"
