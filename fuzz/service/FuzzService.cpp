// pcsc-lite's entry points, answered from the fuzzer's bytes.
#include "FuzzService.h"

#include <winscard.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PcscEntryPoints.h"

#define FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

// Every entry point of the list is exported; the definitions below must match it.
#define FUZZ_DECLARE(name, exported, result, parameters) FUZZ_EXPORT result exported parameters;
XBR_PCSC_ENTRY_POINTS(FUZZ_DECLARE)
#undef FUZZ_DECLARE
#define FUZZ_BLOCK(name, protocol) \
    FUZZ_EXPORT const SCARD_IO_REQUEST name{protocol, sizeof(SCARD_IO_REQUEST)};
XBR_PCSC_PROTOCOL_BLOCKS(FUZZ_BLOCK)
#undef FUZZ_BLOCK

namespace {

using qel::fuzz::FuzzInput;

FuzzInput g_input;
long g_outstandingLists = 0;

// Mostly success, so that runs get past the first call; else a code the service really
// gives, or any word at all.
LONG Result() {
    static constexpr std::array<LONG, 14> kFailures{static_cast<LONG>(SCARD_E_NO_SERVICE),
                                                    static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE),
                                                    static_cast<LONG>(SCARD_W_REMOVED_CARD),
                                                    static_cast<LONG>(SCARD_E_INSUFFICIENT_BUFFER),
                                                    static_cast<LONG>(SCARD_E_TIMEOUT),
                                                    static_cast<LONG>(SCARD_F_INTERNAL_ERROR),
                                                    static_cast<LONG>(SCARD_E_INVALID_HANDLE),
                                                    static_cast<LONG>(SCARD_E_NOT_TRANSACTED),
                                                    static_cast<LONG>(SCARD_E_SHARING_VIOLATION),
                                                    static_cast<LONG>(SCARD_E_NO_SMARTCARD),
                                                    static_cast<LONG>(SCARD_W_UNRESPONSIVE_CARD),
                                                    static_cast<LONG>(SCARD_E_READER_UNAVAILABLE),
                                                    static_cast<LONG>(SCARD_E_INVALID_PARAMETER),
                                                    static_cast<LONG>(SCARD_E_CANCELLED)};
    const std::uint8_t pick = g_input.byte();
    if (pick < 0xC0) return SCARD_S_SUCCESS;
    if (pick == 0xFF) return static_cast<LONG>(g_input.word());
    return kFailures[pick % kFailures.size()];
}

// Reads every byte of a string the caller hands over, so that a bad one is caught here.
void Touch(const char* text) {
    volatile std::size_t length = std::strlen(text);
    (void)length;
}

// A failing service may leave anything in an out word.
void MaybeScribble(DWORD* word) {
    if (word != nullptr && g_input.byte() >= 0x80) *word = g_input.word();
}

// Any bytes, any length up to 300, into the caller's buffer of `*length` bytes; a value
// that does not fit gives SCARD_E_INSUFFICIENT_BUFFER and the length it needs.
LONG Answer(unsigned char* buffer, DWORD* length, std::size_t maxLength) {
    const std::size_t wanted = g_input.upTo(maxLength);
    if (buffer == nullptr || wanted > *length) {
        *length = static_cast<DWORD>(wanted);
        return buffer == nullptr ? SCARD_S_SUCCESS : static_cast<LONG>(SCARD_E_INSUFFICIENT_BUFFER);
    }
    for (std::size_t i = 0; i < wanted; ++i) buffer[i] = g_input.byte();
    *length = static_cast<DWORD>(wanted);
    return SCARD_S_SUCCESS;
}

// The protocol agreed: mostly one the service really gives, else any word at all.
DWORD AnyProtocol() {
    static constexpr std::array<DWORD, 4> kProtocols{SCARD_PROTOCOL_T0, SCARD_PROTOCOL_T1,
                                                     SCARD_PROTOCOL_RAW, 0};
    const std::uint8_t pick = g_input.byte();
    return pick < 0xF0 ? kProtocols[pick % kProtocols.size()] : g_input.word();
}

}  // namespace

void FuzzServiceFeed(const std::uint8_t* data, std::size_t size) {
    g_input = FuzzInput(data, size);
}

qel::fuzz::FuzzInput& FuzzServiceInput() {
    return g_input;
}

long FuzzServiceOutstandingLists() {
    return g_outstandingLists;
}

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT phContext) {
    const LONG rv = Result();
    if (rv == SCARD_S_SUCCESS) *phContext = g_input.word();
    return rv;
}

LONG SCardReleaseContext(SCARDCONTEXT) {
    return Result();
}

LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR mszReaders, LPDWORD pcchReaders) {
    const LONG rv = Result();
    if (rv != SCARD_S_SUCCESS) {
        MaybeScribble(pcchReaders);
        return rv;
    }
    // Up to twelve names of any bytes (a NUL among them ends a name early), each list
    // closed by its double NUL as the service does.
    std::string list;
    const std::size_t names = g_input.upTo(12);
    for (std::size_t n = 0; n < names; ++n) {
        const auto name = g_input.bytes(g_input.upTo(300));
        list.append(name.begin(), name.end());
        list.push_back('\0');
    }
    list.push_back('\0');
    if (*pcchReaders == SCARD_AUTOALLOCATE) {
        auto* copy = static_cast<char*>(std::malloc(list.size()));
        std::memcpy(copy, list.data(), list.size());
        *reinterpret_cast<char**>(mszReaders) = copy;
        ++g_outstandingLists;
    } else if (mszReaders != nullptr) {
        if (list.size() > *pcchReaders) {
            *pcchReaders = static_cast<DWORD>(list.size());
            return static_cast<LONG>(SCARD_E_INSUFFICIENT_BUFFER);
        }
        std::memcpy(mszReaders, list.data(), list.size());
    }
    *pcchReaders = static_cast<DWORD>(list.size());
    return SCARD_S_SUCCESS;
}

// pcsc-lite frees whatever it is given and reports success; here the report is the fuzzer's.
LONG SCardFreeMemory(SCARDCONTEXT, LPCVOID pvMem) {
    if (pvMem != nullptr) {
        std::free(const_cast<void*>(pvMem));
        --g_outstandingLists;
    }
    return Result();
}

LONG SCardGetStatusChange(SCARDCONTEXT, DWORD, SCARD_READERSTATE* rgReaderStates, DWORD cReaders) {
    for (DWORD i = 0; i < cReaders; ++i) Touch(rgReaderStates[i].szReader);
    const LONG rv = Result();
    if (rv != SCARD_S_SUCCESS) return rv;
    for (DWORD i = 0; i < cReaders; ++i) {
        SCARD_READERSTATE& state = rgReaderStates[i];
        state.dwEventState = g_input.word();
        DWORD atrLength = sizeof state.rgbAtr;
        Answer(state.rgbAtr, &atrLength, sizeof state.rgbAtr);
        state.cbAtr = atrLength;
    }
    return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT, LPCSTR szReader, DWORD, DWORD, LPSCARDHANDLE phCard,
                  LPDWORD pdwActiveProtocol) {
    Touch(szReader);
    const LONG rv = Result();
    if (rv != SCARD_S_SUCCESS) {
        MaybeScribble(pdwActiveProtocol);
        return rv;
    }
    *phCard = g_input.word();
    *pdwActiveProtocol = AnyProtocol();
    return SCARD_S_SUCCESS;
}

LONG SCardReconnect(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD pdwActiveProtocol) {
    const LONG rv = Result();
    if (rv != SCARD_S_SUCCESS) {
        MaybeScribble(pdwActiveProtocol);
        return rv;
    }
    *pdwActiveProtocol = AnyProtocol();
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE, DWORD) {
    return Result();
}

LONG SCardStatus(SCARDHANDLE, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                 LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
    const LONG rv = Result();
    if (rv != SCARD_S_SUCCESS) {
        MaybeScribble(pdwState);
        MaybeScribble(pdwProtocol);
        return rv;
    }
    // The name, NUL included, in the caller's buffer, or the length it needs.
    const auto name = g_input.bytes(g_input.upTo(300));
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (szReaderName != nullptr && needed > *pcchReaderLen) {
        *pcchReaderLen = needed;
        return static_cast<LONG>(SCARD_E_INSUFFICIENT_BUFFER);
    }
    if (szReaderName != nullptr) {
        if (!name.empty()) std::memcpy(szReaderName, name.data(), name.size());
        szReaderName[name.size()] = '\0';
    }
    *pcchReaderLen = needed;
    *pdwState = g_input.word();
    *pdwProtocol = g_input.word();
    return Answer(pbAtr, pcbAtrLen, MAX_ATR_SIZE);
}

LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer,
                   DWORD cbSendLength, SCARD_IO_REQUEST*, LPBYTE pbRecvBuffer,
                   LPDWORD pcbRecvLength) {
    // Every byte of the command is read, as the service sends it on.
    volatile DWORD sum = pioSendPci->dwProtocol;
    for (DWORD i = 0; i < cbSendLength; ++i) sum = sum + pbSendBuffer[i];
    const LONG rv = Result();
    if (rv != SCARD_S_SUCCESS) {
        MaybeScribble(pcbRecvLength);
        return rv;
    }
    return Answer(pbRecvBuffer, pcbRecvLength, 300);
}
