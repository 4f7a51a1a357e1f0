// Scripting interface of the test double of the PC/SC service.
//
// The double is built as a shared library whose soname is "libpcsclite.so.1" and which
// exports pcsc-lite's names. A test executable links it, so when the reader access
// library dlopen()s "libpcsclite.so.1" the loader hands back this already loaded
// instance and both see the same scripted state.
//
// Every service call succeeds unless a test scripts otherwise; each call records its
// arguments so that tests can check what the library passed, and every command that
// SCardTransmit receives is kept. A scripted failure of SCardEstablishContext, SCardConnect,
// SCardReconnect or SCardStatus writes 0xBAD into its output words, as a service may. A
// reset (SCardReconnect) reports the protocol and, through SCardStatus, the ATR set at
// that moment: a test that sets another one before it sees the card answer anew. The double may be
// called from several threads at once.
//
// Built with mingw-w64 the same source is a WINSCARD.DLL stand-in that exports the Windows
// names (the ANSI flavour, __stdcall) and the protocol blocks as data; a caller that links it
// scripts it through the same functions, imported from that DLL.
#ifndef QEL_FAKE_PCSC_H
#define QEL_FAKE_PCSC_H

#include <stddef.h>
#ifdef _WIN32
#include <windows.h>
#endif
#include <winscard.h>

#if !defined(_WIN32)
#define FAKE_PCSC_API
#elif defined(FAKE_PCSC_BUILDING)
#define FAKE_PCSC_API __declspec(dllexport)
#else
#define FAKE_PCSC_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum FakeCall {
    FAKE_ESTABLISH_CONTEXT,
    FAKE_RELEASE_CONTEXT,
    FAKE_LIST_READERS,
    FAKE_FREE_MEMORY,
    FAKE_GET_STATUS_CHANGE,
    FAKE_CONNECT,
    FAKE_STATUS,
    FAKE_DISCONNECT,
    FAKE_TRANSMIT,
    FAKE_RECONNECT,
    FAKE_CALL_COUNT
} FakeCall;

// Arguments of the latest call of each kind (unused fields stay 0).
typedef struct FakeCallRecord {
    unsigned long count;        // how many calls of this kind since the last reset
    DWORD scope;                // SCardEstablishContext
    SCARDCONTEXT context;       // every call that takes a context
    SCARDHANDLE card;           // every call that takes a card handle
    DWORD share_mode;           // SCardConnect, SCardReconnect
    DWORD preferred_protocols;  // SCardConnect, SCardReconnect
    DWORD disposition;          // SCardDisconnect; SCardReconnect: dwInitialization
    DWORD timeout;              // SCardGetStatusChange
    DWORD reader_count;         // SCardGetStatusChange
    DWORD length_in;            // SCardListReaders: *pcchReaders; SCardStatus: *pcchReaderLen;
                                // SCardTransmit: *pcbRecvLength
    DWORD atr_length_in;        // SCardStatus: *pcbAtrLen
    const void* groups;         // SCardListReaders
    const void* pci;            // SCardTransmit: the send protocol block
    const void* recv_pci;       // SCardTransmit: the receive protocol block
    char reader[512];           // SCardConnect: the reader name
    DWORD current_states[16];   // SCardGetStatusChange: dwCurrentState of each record
} FakeCallRecord;

// Forget every script and record: all calls succeed, no readers, default card.
FAKE_PCSC_API void fake_pcsc_reset(void);

// The reader list exactly as SCardListReaders returns it (names, each NUL-terminated,
// then an empty name). `bytes` counts every byte, the final NUL included.
FAKE_PCSC_API void fake_pcsc_set_reader_list(const char* multi_string, size_t bytes);
// Convenience: append one reader to the list; `card_present` sets SCARD_STATE_PRESENT.
FAKE_PCSC_API void fake_pcsc_add_reader(const char* name, int card_present);
// The dwEventState that SCardGetStatusChange reports for reader `index`.
FAKE_PCSC_API void fake_pcsc_set_event_state(size_t index, DWORD event_state);

// Make the next and every later call of `call` return `rv` (SCARD_S_SUCCESS restores it).
FAKE_PCSC_API void fake_pcsc_set_result(FakeCall call, LONG rv);

// What a successful connection or reset reports.
FAKE_PCSC_API void fake_pcsc_set_protocol(DWORD protocol);
FAKE_PCSC_API void fake_pcsc_set_atr(const unsigned char* atr, size_t length);
FAKE_PCSC_API void fake_pcsc_set_card_handle(SCARDHANDLE handle);
FAKE_PCSC_API void fake_pcsc_set_context_handle(SCARDCONTEXT context);

// Queue the response of a later SCardTransmit; with the queue empty a transmit answers 90 00.
// A response longer than the caller's capacity makes that transmit fail with
// SCARD_E_INSUFFICIENT_BUFFER, as the service does.
FAKE_PCSC_API void fake_pcsc_push_response(const unsigned char* response, size_t length);

// The command bytes of the latest SCardTransmit.
FAKE_PCSC_API const unsigned char* fake_pcsc_last_command(size_t* length);
// Every command that SCardTransmit received since the last reset, in order (the first
// 100000 of them).
FAKE_PCSC_API size_t fake_pcsc_command_count(void);
FAKE_PCSC_API const unsigned char* fake_pcsc_command(size_t index, size_t* length);

FAKE_PCSC_API const FakeCallRecord* fake_pcsc_record(FakeCall call);

// Reader lists handed out by SCardListReaders and not yet released by SCardFreeMemory.
FAKE_PCSC_API long fake_pcsc_outstanding_lists(void);

#ifdef __cplusplus
}
#endif

#endif
