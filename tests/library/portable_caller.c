/* One outside C caller for Linux and both Windows targets: the same source is linked with the
 * Linux library and the Linux service double, and cross-built against the Windows DLL (through
 * its import library, or with XBR_CALLER_BY_NAME by GetProcAddress with the undecorated
 * names) and the double built as WINSCARD.DLL. Each case is a run of its own, named on the
 * command line, and leaves the library's trace in PcScLog.txt of the current folder, so that
 * the two platforms' traces of the same calls can be compared line by line. Exit status 0
 * when every check held. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "XbrPcScWin.h"
#include "fake_pcsc.h"

#ifdef XBR_CALLER_BY_NAME
/* The ten entry points as a program that loads the library at run time finds them: every
 * call below goes through these pointers. */
/* clang-format off */
#define BY_NAME_ENTRIES(ENTRY) \
    ENTRY(InitLibrary_WIN)     \
    ENTRY(ListReader_WIN)      \
    ENTRY(GetCardStatus_WIN)   \
    ENTRY(CloseLibrary_WIN)    \
    ENTRY(CloseReader_WIN)     \
    ENTRY(InitReader_WIN)      \
    ENTRY(PcSc_SR_WIN)         \
    ENTRY(CheckSum_WIN)        \
    ENTRY(Zarnek_Time)         \
    ENTRY(ResetCard_WIN)
/* clang-format on */
#define BY_NAME_POINTER(name) static __typeof__(&name) by_name_##name;
/* Declares one static pointer per entry, typed by `__typeof__` from the header's own prototype. A
   changed signature in XbrPcScWin.h therefore changes the pointer's type too, with no second list
   to keep in step. */
BY_NAME_ENTRIES(BY_NAME_POINTER)
#define BY_NAME_RESOLVE(name)                                                          \
    by_name_##name = (__typeof__(&name))(void (*)(void))GetProcAddress(module, #name); \
    if (by_name_##name == NULL) {                                                      \
        fprintf(stderr, "XbrPcScWin.dll exports no %s\n", #name);                      \
        exit(2);                                                                       \
    }

static void resolve_by_name(void) {
    /* Status 2 here and below, not 1, so that a library that cannot be found or lacks an entry is
       told apart from a check that failed. */
    HMODULE module = LoadLibraryA("XbrPcScWin.dll");
    if (module == NULL) {
        fprintf(stderr, "XbrPcScWin.dll cannot be loaded\n");
        exit(2);
    }
    /* Expands to one GetProcAddress per entry under the stringized, undecorated name. The cast
       through `void (*)(void)` turns the generic function pointer into the exact prototype's type;
       the first missing entry ends the run. */
    BY_NAME_ENTRIES(BY_NAME_RESOLVE)
}
/* From here on each entry name reads as a call through its resolved pointer, so the test bodies
   below are the same text in every build; these come only after the pointers are declared and
   resolved. */
#define InitLibrary_WIN (*by_name_InitLibrary_WIN)
#define ListReader_WIN (*by_name_ListReader_WIN)
#define GetCardStatus_WIN (*by_name_GetCardStatus_WIN)
#define CloseLibrary_WIN (*by_name_CloseLibrary_WIN)
#define CloseReader_WIN (*by_name_CloseReader_WIN)
#define InitReader_WIN (*by_name_InitReader_WIN)
#define PcSc_SR_WIN (*by_name_PcSc_SR_WIN)
#define CheckSum_WIN (*by_name_CheckSum_WIN)
#define Zarnek_Time (*by_name_Zarnek_Time)
#define ResetCard_WIN (*by_name_ResetCard_WIN)
#else
/* Empty when the entries are linked directly, so main can call it in every build. */
static void resolve_by_name(void) {}
#endif

/* Counted across one whole case; main reads it after the case returns to pick the exit status. */
static int failures = 0;

/* Does not stop the run, so one case reports every check that failed, each with its source line
   and both values. */
static void check_code(long got, long expected, const char* what, int line) {
    if (got == expected) return;
    fprintf(stderr, "portable_caller.c:%d: failed: %s (%ld, not %ld)\n", line, what, got, expected);
    ++failures;
}
/* The condition is folded to 0 or 1 and compared with 1, so a failed CHECK always prints "(0, not
   1)" beside the condition's text. */
#define CHECK(condition) check_code((condition) != 0, 1, #condition, __LINE__)
/* Both sides are widened to long so signed library codes and unsigned PC/SC values print and
   compare through the same path. */
#define CHECK_CODE(call, expected) check_code((long)(call), (long)(expected), #call, __LINE__)

/* The checks expect reader1 to split into manufacturerID "Acme" and slotDescription "KVR480 00 ",
   and expect reader0 to be the one with a card. */
static const char reader0[] = "Acme KVR480 00 00";
static const char reader1[] = "Acme KVR480 00 01";
/* The double's card unless told otherwise. */
static const uint8_t default_atr[] = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                                      0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
/* The context and handle the double gives out; the checks compare against them to show the library
   hands the service's values through unchanged. */
static const SCARDCONTEXT double_context = 0x1C0C0001;
static const SCARDHANDLE double_card = 0x5A5A0001;
/* The one command every exchange sends, ten bytes long; the double's copy of the last command is
   compared with it byte for byte. */
static const uint8_t select_file[] = {0x00, 0xA4, 0x04, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x06};

/* Only the record's count field is read here: how many times the double was called through that
   entry since the run began. */
static unsigned long calls(FakeCall call) {
    return fake_pcsc_record(call)->count;
}

/* A warm reset, then a cold one after which the card answers with another ATR and T=0: each
 * gives what the card says after it, on the same handle, and keeps the connection's terms. */
static void reset_warm_and_cold(SCARDHANDLE card) {
    /* A different, shorter ATR, set into the double before the cold reset so the check can see
       that the answer was read again after the reset and not left over from the first. */
    static const uint8_t t0_atr[] = {0x3B, 0x02, 0x14, 0x50};
    /* The ATR length is in and out: it goes in as the buffer's capacity and comes back as the
       number of bytes written. */
    XBR_DWORD protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];

    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &protocol, &state, atr, &atr_length),
               XBR_SUCCESS);
    CHECK(protocol == SCARD_PROTOCOL_T1 &&
          state == (SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE));
    CHECK(atr_length == sizeof default_atr && memcmp(atr, default_atr, sizeof default_atr) == 0);
    /* The double's last reconnect must carry the same handle, the chosen disposition, and the
       exclusive share with both protocols offered that InitReader_WIN used to connect. */
    CHECK(fake_pcsc_record(FAKE_RECONNECT)->card == card);
    CHECK(fake_pcsc_record(FAKE_RECONNECT)->disposition == SCARD_RESET_CARD);
    CHECK(fake_pcsc_record(FAKE_RECONNECT)->share_mode == SCARD_SHARE_EXCLUSIVE);
    CHECK(fake_pcsc_record(FAKE_RECONNECT)->preferred_protocols ==
          (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
    /* The new ATR and state come from a Status call on the same handle made after the reconnect. */
    CHECK(fake_pcsc_record(FAKE_STATUS)->card == card);

    fake_pcsc_set_atr(t0_atr, sizeof t0_atr);
    fake_pcsc_set_protocol(SCARD_PROTOCOL_T0);
    /* Given the full capacity again, as before each call that returns an ATR. */
    atr_length = XBR_ATR_CAPACITY;
    CHECK_CODE(ResetCard_WIN(card, SCARD_UNPOWER_CARD, &protocol, &state, atr, &atr_length),
               XBR_SUCCESS);
    CHECK(fake_pcsc_record(FAKE_RECONNECT)->disposition == SCARD_UNPOWER_CARD);
    CHECK(protocol == SCARD_PROTOCOL_T0);
    CHECK(atr_length == sizeof t0_atr && memcmp(atr, t0_atr, sizeof t0_atr) == 0);
    /* Two reconnects against one connect, counted from card_road's InitReader_WIN: a reset never
       opens a new connection. */
    CHECK(calls(FAKE_RECONNECT) == 2 && calls(FAKE_CONNECT) == 1);
}

/* What a caller most often does: list, connect, exchange, disconnect, all ten entries. */
static void card_road(void) {
    static const uint8_t answer[] = {0x6F, 0x05, 0x84, 0x03, 0xA0, 0x00, 0x00, 0x90, 0x00};
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    /* Set to 99 so the check below proves the library wrote the count rather than leaving it. */
    XBR_DWORD count = 99, protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    XBR_DWORD names_length, status_protocol = 0, status_state = 0, status_atr_length;
    XBR_DWORD response_length;
    uint8_t atr[XBR_ATR_CAPACITY], status_atr[XBR_ATR_CAPACITY], response[XBR_APDU_CAPACITY];
    char names[64];
    size_t command_length = 0;
    const unsigned char* command;
    const SCARD_IO_REQUEST* pci;
    int64_t start = 0, end = 0;

    /* The second argument is whether a card is present, as the dwCardPresent checks below bear
       out. */
    fake_pcsc_add_reader(reader0, 1);
    fake_pcsc_add_reader(reader1, 0);
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK(context == double_context);
    CHECK(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->scope == SCARD_SCOPE_USER);

    /* With no entries and no states the call only counts. The next check shows it then never asks
       the service for reader states. */
    CHECK_CODE(ListReader_WIN(context, NULL, NULL, &count), XBR_SUCCESS);
    CHECK(count == 2);
    CHECK(calls(FAKE_GET_STATUS_CHANGE) == 0);
    /* The states are zeroed before the library fills them. */
    memset(states, 0, sizeof states);
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), XBR_SUCCESS);
    CHECK(count == 2);
    CHECK(strcmp(entries[0].szReader, reader0) == 0 && strcmp(entries[1].szReader, reader1) == 0);
    CHECK(strcmp(entries[1].manufacturerID, "Acme") == 0);
    CHECK(strcmp(entries[1].slotDescription, "KVR480 00 ") == 0);
    CHECK(entries[0].dwCardPresent == 1 && entries[1].dwCardPresent == 0);
    /* The state's reader name is the same pointer as the entry's name, not a copy, so the entries
       must outlive any use of the states. */
    CHECK(states[1].szReader == entries[1].szReader);
    CHECK((states[0].dwEventState & SCARD_STATE_PRESENT) != 0);
    CHECK(fake_pcsc_record(FAKE_GET_STATUS_CHANGE)->reader_count == 2);
    /* Every reader list the double handed out has been given back through FreeMemory by now. */
    CHECK(fake_pcsc_outstanding_lists() == 0);

    CHECK_CODE(InitReader_WIN(context, reader0, &card, &protocol, &state, atr, &atr_length),
               XBR_SUCCESS);
    CHECK(card == double_card);
    CHECK(protocol == SCARD_PROTOCOL_T1);
    CHECK(state == (SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE));
    CHECK(atr_length == sizeof default_atr && memcmp(atr, default_atr, sizeof default_atr) == 0);
    CHECK(strcmp(fake_pcsc_record(FAKE_CONNECT)->reader, reader0) == 0);
    CHECK(fake_pcsc_record(FAKE_CONNECT)->share_mode == SCARD_SHARE_EXCLUSIVE);
    CHECK(fake_pcsc_record(FAKE_CONNECT)->preferred_protocols ==
          (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));

    /* The names length is in and out: 64 bytes go in, the written length comes back. */
    names_length = sizeof names;
    status_atr_length = sizeof status_atr;
    CHECK_CODE(GetCardStatus_WIN(card, names, &names_length, &status_protocol, &status_state,
                                 status_atr, &status_atr_length),
               XBR_SUCCESS);
    /* The names come back as a multi-string. "Acme KVR480 00 00" is 17 characters, so sizeof gives
       18 with its NUL, and one more NUL ends the list: 19. */
    CHECK(names_length == sizeof reader0 + 1);
    CHECK(memcmp(names, reader0, sizeof reader0) == 0 && names[sizeof reader0] == '\0');
    CHECK(status_protocol == SCARD_PROTOCOL_T1 && status_state == state);
    CHECK(status_atr_length == sizeof default_atr);
    CHECK(memcmp(status_atr, default_atr, sizeof default_atr) == 0);

    /* Queued in the double as the answer to the next transmit. */
    fake_pcsc_push_response(answer, sizeof answer);
    response_length = sizeof response;
    /* The arguments are handle, protocol, command length, command, response capacity, in-out
       response length and response buffer. */
    CHECK_CODE(PcSc_SR_WIN(card, protocol, sizeof select_file, select_file, sizeof response,
                           &response_length, response),
               XBR_SUCCESS);
    CHECK(response_length == sizeof answer && memcmp(response, answer, sizeof answer) == 0);
    command = fake_pcsc_last_command(&command_length);
    CHECK(command_length == sizeof select_file);
    CHECK(memcmp(command, select_file, sizeof select_file) == 0);
    /* The protocol block that the service exports as data, found by name. A Linux program
     * may hold its own copy of the block (a copy relocation), so only Windows compares the
     * address. */
    pci = (const SCARD_IO_REQUEST*)fake_pcsc_record(FAKE_TRANSMIT)->pci;
    CHECK(pci->dwProtocol == SCARD_PROTOCOL_T1 && pci->cbPciLength == sizeof(SCARD_IO_REQUEST));
#ifdef _WIN32
    CHECK(pci == &g_rgSCardT1Pci);
#endif
    CHECK(fake_pcsc_record(FAKE_TRANSMIT)->card == card);

    /* Runs between the exchange and the close. It leaves the double answering with the short ATR
       and T=0, which no later step in this case reads. */
    reset_warm_and_cold(card);

    /* Zero bytes drop out of a XOR, so the expected value lists only the answer's non-zero bytes. */
    CHECK_CODE(CheckSum_WIN(sizeof answer, answer), 0x6F ^ 0x05 ^ 0x84 ^ 0x03 ^ 0xA0 ^ 0x90);
    /* The checks expect a call with 1 as its last argument to return 0.0. A later call with 0
       returns a non-negative value and writes an end no earlier than the start. */
    CHECK(Zarnek_Time(&start, NULL, 1) == 0.0);
    CHECK(Zarnek_Time(&start, &end, 0) >= 0.0 && end >= start);

    CHECK_CODE(CloseReader_WIN(card), XBR_SUCCESS);
    CHECK(fake_pcsc_record(FAKE_DISCONNECT)->card == card);
    /* Closing the reader leaves the card as it is rather than resetting or unpowering it. */
    CHECK(fake_pcsc_record(FAKE_DISCONNECT)->disposition == SCARD_LEAVE_CARD);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    CHECK(fake_pcsc_record(FAKE_RELEASE_CONTEXT)->context == context);
}

/* Sends the select with a fresh capacity. */
static int32_t exchange(SCARDHANDLE card, XBR_DWORD capacity) {
    uint8_t response[XBR_APDU_CAPACITY];
    XBR_DWORD response_length = capacity;
    return PcSc_SR_WIN(card, SCARD_PROTOCOL_T1, sizeof select_file, select_file, sizeof response,
                       &response_length, response);
}

/* The service failing each call in turn: the documented Return code each time. */
static void service_errors(void) {
    static const uint8_t no_status_word[] = {0x90};
    static const uint8_t long_answer[] = {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00};
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0x55;
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    /* Sentinel values: on any failure below, the checks show that none of the caller's outputs
       were written. */
    XBR_DWORD count = 7, protocol = 0x1234, state = 0x5678, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    unsigned long status_calls;

    memset(states, 0, sizeof states);
    /* No reader has been added to the double yet, so the list is empty: no reader found, count 0. */
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), XBR_PCSC_NO_READER_FOUND_ERR);
    CHECK(count == 0);
    fake_pcsc_add_reader(reader0, 1);
    /* The double keeps failing the named entry with this result until it is set back, which each
       step does before the next. */
    fake_pcsc_set_result(FAKE_LIST_READERS, SCARD_E_NO_SERVICE);
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), XBR_PCSC_SCARDLISTREADERS_ERR);
    fake_pcsc_set_result(FAKE_LIST_READERS, SCARD_S_SUCCESS);
    fake_pcsc_set_result(FAKE_GET_STATUS_CHANGE, SCARD_E_TIMEOUT);
    /* The count is already 1 when the state query fails, so the list is read and counted before
       the states are asked for. */
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), XBR_PCSC_SCARDGETSTATUSCHANGE_ERR);
    CHECK(count == 1);
    fake_pcsc_set_result(FAKE_GET_STATUS_CHANGE, SCARD_S_SUCCESS);
    fake_pcsc_set_result(FAKE_FREE_MEMORY, SCARD_E_INVALID_HANDLE);
    /* A failed FreeMemory is reported even though the entries were filled in full before it. */
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), SCARD_FREE_MEMORY_ERR);
    CHECK(count == 1 && entries[0].dwCardPresent == 1);
    fake_pcsc_set_result(FAKE_FREE_MEMORY, SCARD_S_SUCCESS);

    fake_pcsc_set_result(FAKE_CONNECT, SCARD_E_SHARING_VIOLATION);
    CHECK_CODE(InitReader_WIN(context, reader0, &card, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    /* A refused connect writes no output at all. */
    CHECK(card == 0x55 && protocol == 0x1234 && state == 0x5678);
    fake_pcsc_set_result(FAKE_CONNECT, SCARD_S_SUCCESS);
    /* Status failing after a successful connect: the handle is already written and the connection
       stays open, but protocol, state and ATR length keep their sentinels. */
    fake_pcsc_set_result(FAKE_STATUS, SCARD_E_INSUFFICIENT_BUFFER);
    CHECK_CODE(InitReader_WIN(context, reader0, &card, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(card == double_card); /* the connection stands */
    CHECK(protocol == 0x1234 && state == 0x5678 && atr_length == XBR_ATR_CAPACITY);
    fake_pcsc_set_result(FAKE_STATUS, SCARD_E_INVALID_HANDLE);
    /* Names and ATR may both be NULL when their lengths are NULL too; only protocol and state are
       asked for. */
    CHECK_CODE(GetCardStatus_WIN(card, NULL, NULL, &protocol, &state, NULL, NULL),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(protocol == 0x1234 && state == 0x5678);
    /* A card taken out is a state, not a failure. */
    fake_pcsc_set_result(FAKE_STATUS, SCARD_W_REMOVED_CARD);
    CHECK_CODE(GetCardStatus_WIN(card, NULL, NULL, &protocol, &state, NULL, NULL), XBR_SUCCESS);
    fake_pcsc_set_result(FAKE_STATUS, SCARD_S_SUCCESS);

    /* A removed card on transmit is a transmit failure, unlike on Status. */
    fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_W_REMOVED_CARD);
    CHECK_CODE(exchange(card, XBR_APDU_CAPACITY), XBR_PCSC_SCARDTRANSMIT_ERR);
    fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_S_SUCCESS);
    /* A one-byte answer cannot hold a two-byte status word, so it is refused even though the
       service succeeded. */
    fake_pcsc_push_response(no_status_word, sizeof no_status_word);
    CHECK_CODE(exchange(card, XBR_APDU_CAPACITY), XBR_PCSC_SCARDTRANSMIT_ERR);
    /* A ten-byte answer against a stated length of 4 is refused. */
    fake_pcsc_push_response(long_answer, sizeof long_answer);
    CHECK_CODE(exchange(card, 4), XBR_PCSC_SCARDTRANSMIT_ERR);
    /* All three exchanges reached the double: the last two are refused after the service has
       answered. */
    CHECK(calls(FAKE_TRANSMIT) == 3);
    /* Remembered so the failed resets below can be shown to skip Status. */
    status_calls = calls(FAKE_STATUS);

    /* A reset the service refuses, a card that has left, an ATR longer than the buffer. */
    protocol = 0x1234;
    state = 0x5678;
    atr_length = XBR_ATR_CAPACITY;
    /* The handle is not the connected one, but the double's forced result decides the outcome; the
       refusal still comes back as the reconnect code. */
    fake_pcsc_set_result(FAKE_RECONNECT, SCARD_E_INVALID_HANDLE);
    CHECK_CODE(ResetCard_WIN(0x77, SCARD_RESET_CARD, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDRECONNECT_ERR);
    /* A removed card is a failure on reconnect, unlike on Status. */
    fake_pcsc_set_result(FAKE_RECONNECT, SCARD_W_REMOVED_CARD);
    CHECK_CODE(ResetCard_WIN(card, SCARD_UNPOWER_CARD, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDRECONNECT_ERR);
    CHECK(calls(FAKE_STATUS) == status_calls);
    fake_pcsc_set_result(FAKE_RECONNECT, SCARD_S_SUCCESS);
    /* One byte short of the 20-byte default ATR: the reset itself succeeds but its Status fails,
       and protocol, state and length keep what they held. */
    atr_length = sizeof default_atr - 1;
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(protocol == 0x1234 && state == 0x5678 && atr_length == sizeof default_atr - 1);
    /* A length exactly equal to the ATR's size is enough. */
    atr_length = sizeof default_atr;
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &protocol, &state, atr, &atr_length),
               XBR_SUCCESS);
    CHECK(protocol == SCARD_PROTOCOL_T1 && atr_length == sizeof default_atr);

    fake_pcsc_set_result(FAKE_DISCONNECT, SCARD_E_INVALID_HANDLE);
    CHECK_CODE(CloseReader_WIN(card), XBR_PCSC_SCARDDISCONNECT_ERR);
    fake_pcsc_set_result(FAKE_RELEASE_CONTEXT, SCARD_E_INVALID_HANDLE);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_PCSC_SCARDRELEASECONTEXT_ERR);
}

/* The service refuses the context (on Linux: pcscd not running). */
static void context_refused(void) {
    /* A sentinel that the refused call must leave untouched. */
    SCARDCONTEXT context = 0x77;
    fake_pcsc_set_result(FAKE_ESTABLISH_CONTEXT, SCARD_E_NO_SERVICE);
    CHECK_CODE(InitLibrary_WIN(&context), XBR_PCSC_SCARDESTABLISHCONTEXT_ERR);
    CHECK(context == 0x77);
    CHECK(calls(FAKE_ESTABLISH_CONTEXT) == 1);
    /* Closing after a refused start still reports success. */
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
}

/* An outside caller's mistakes: each refused with the function's code, the service not
 * asked and nothing of the caller's written. First every call before the service is loaded. */
static void misuse(void) {
    static const uint8_t two[] = {0x5A, 0x0F};
    /* Set to the double's context before any InitLibrary_WIN, so each refusal below must come from
       the library's own state, not from a wrong value. */
    SCARDCONTEXT context = double_context;
    SCARDHANDLE card = 0x55;
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_DWORD count = 7, protocol = 0x1234, state = 0x5678, atr_length = XBR_ATR_CAPACITY;
    /* The all-ones names length is refused further down without the service being called. */
    XBR_DWORD names_length = 0xFFFFFFFFu, response_length = XBR_APDU_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY], response[XBR_APDU_CAPACITY];
    char names[64];
    int64_t start = 11, end = 22;
    int call;

    /* Every entry that needs the service is called once before the service is loaded; each returns
       its own error code. */
    CHECK_CODE(ListReader_WIN(context, NULL, NULL, &count), XBR_PCSC_SCARDLISTREADERS_ERR);
    CHECK_CODE(InitReader_WIN(context, reader0, &card, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK_CODE(GetCardStatus_WIN(card, NULL, NULL, &protocol, &state, NULL, NULL),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK_CODE(exchange(card, XBR_APDU_CAPACITY), XBR_PCSC_SCARDTRANSMIT_ERR);
    CHECK_CODE(CloseReader_WIN(card), XBR_PCSC_SCARDDISCONNECT_ERR);
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDRECONNECT_ERR);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_PCSC_SCARDRELEASECONTEXT_ERR);
    CHECK(card == 0x55 && protocol == 0x1234 && state == 0x5678);
    CHECK(atr_length == XBR_ATR_CAPACITY);
    /* Not one call of any kind reached the double before the service was loaded. */
    for (call = 0; call < FAKE_CALL_COUNT; ++call) CHECK(calls((FakeCall)call) == 0);

    {
        /* main creates no trace file for this case. It is created here, after the calls made
           before loading and before the first InitLibrary_WIN. */
        FILE* trace = fopen("PcScLog.txt", "wb");
        if (trace != NULL) fclose(trace);
    }
    fake_pcsc_add_reader(reader0, 1);
    count = 7;
    /* A null context pointer is refused before the service is asked. */
    CHECK_CODE(InitLibrary_WIN(NULL), XBR_PCSC_SCARDESTABLISHCONTEXT_ERR);
    CHECK(calls(FAKE_ESTABLISH_CONTEXT) == 0);

    /* Entries without states are refused, and so is a null count. The count keeps its 7 and the
       service is not asked. */
    CHECK_CODE(ListReader_WIN(context, entries, NULL, &count), XBR_PCSC_SCARDLISTREADERS_ERR);
    CHECK_CODE(ListReader_WIN(context, NULL, NULL, NULL), XBR_PCSC_SCARDLISTREADERS_ERR);
    CHECK(count == 7 && calls(FAKE_LIST_READERS) == 0);

    CHECK_CODE(InitReader_WIN(context, NULL, &card, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK_CODE(InitReader_WIN(context, reader0, NULL, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK_CODE(InitReader_WIN(context, reader0, &card, &protocol, &state, atr, NULL),
               XBR_PCSC_SCARDCONNECT_ERR);
    /* The check below shows this length is refused before any connect and is not written back. */
    atr_length = 0xFFFFFFFFu; /* SCARD_AUTOALLOCATE on Windows */
    CHECK_CODE(InitReader_WIN(context, reader0, &card, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK(calls(FAKE_CONNECT) == 0);
    CHECK(card == 0x55 && protocol == 0x1234 && state == 0x5678 && atr_length == 0xFFFFFFFFu);

    /* Each buffer given without its length is refused, and so is the all-ones names length. None
       reaches Status. */
    CHECK_CODE(GetCardStatus_WIN(card, names, NULL, &protocol, &state, NULL, NULL),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK_CODE(GetCardStatus_WIN(card, NULL, NULL, &protocol, &state, atr, NULL),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK_CODE(GetCardStatus_WIN(card, names, &names_length, &protocol, &state, NULL, NULL),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(calls(FAKE_STATUS) == 0);
    CHECK(names_length == 0xFFFFFFFFu && protocol == 0x1234 && state == 0x5678);

    CHECK_CODE(PcSc_SR_WIN(card, SCARD_PROTOCOL_T1, sizeof select_file, NULL, sizeof response,
                           &response_length, response),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(PcSc_SR_WIN(card, SCARD_PROTOCOL_T1, sizeof select_file, select_file,
                           sizeof response, NULL, response),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(PcSc_SR_WIN(card, SCARD_PROTOCOL_T1, sizeof select_file, select_file,
                           sizeof response, &response_length, NULL),
               XBR_PCSC_PARAMETER_ERR);
    /* In PC/SC, 3 is T=0 and T=1 together and 0 is none; either way not one protocol, so both are
       refused before any transmit. */
    CHECK_CODE(PcSc_SR_WIN(card, 3, sizeof select_file, select_file, sizeof response,
                           &response_length, response),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(PcSc_SR_WIN(card, 0, sizeof select_file, select_file, sizeof response,
                           &response_length, response),
               XBR_PCSC_PARAMETER_ERR);
    /* The response length keeps its capacity value after every refusal. */
    CHECK(calls(FAKE_TRANSMIT) == 0 && response_length == XBR_APDU_CAPACITY);

    /* A reset without somewhere to put its answer, of a kind that gives no new ATR, or with
     * Windows' "allocate it for me" length: the card is not touched. */
    atr_length = XBR_ATR_CAPACITY;
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, NULL, &state, atr, &atr_length),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &protocol, NULL, atr, &atr_length),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(ResetCard_WIN(card, SCARD_UNPOWER_CARD, &protocol, &state, NULL, &atr_length),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(ResetCard_WIN(card, SCARD_UNPOWER_CARD, &protocol, &state, atr, NULL),
               XBR_PCSC_PARAMETER_ERR);
    /* These dispositions produce no new ATR, so ResetCard_WIN refuses them, and also refuses an
       unknown value. */
    CHECK_CODE(ResetCard_WIN(card, SCARD_LEAVE_CARD, &protocol, &state, atr, &atr_length),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(ResetCard_WIN(card, SCARD_EJECT_CARD, &protocol, &state, atr, &atr_length),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(ResetCard_WIN(card, 0xFFFFFFFFu, &protocol, &state, atr, &atr_length),
               XBR_PCSC_PARAMETER_ERR);
    atr_length = 0xFFFFFFFFu;
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &protocol, &state, atr, &atr_length),
               XBR_PCSC_PARAMETER_ERR);
    CHECK(calls(FAKE_RECONNECT) == 0 && calls(FAKE_STATUS) == 0);
    CHECK(protocol == 0x1234 && state == 0x5678 && atr_length == 0xFFFFFFFFu);

    /* A null buffer or a zero length gives 0. The expected values are as written for the two-byte
       buffer. */
    CHECK_CODE(CheckSum_WIN(5, NULL), 0);
    CHECK_CODE(CheckSum_WIN(0, two), 0);
    CHECK_CODE(CheckSum_WIN(1, two), 0x5A ^ 0x0F);
    /* With no start pointer, or with a start but no end and a last argument of 0, the call returns
       0.0 and writes neither value. */
    CHECK(Zarnek_Time(NULL, NULL, 1) == 0.0);
    CHECK(Zarnek_Time(&start, NULL, 0) == 0.0);
    CHECK(start == 11 && end == 22);

    /* As in context_refused, closing reports success without any context having been established. */
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
}

int main(int argc, char** argv) {
    /* Each command-line name maps to the case that runs alone in that process. */
    static const struct {
        const char* name;
        void (*run)(void);
    } cases[] = {{"card_road", card_road},
                 {"service_errors", service_errors},
                 {"context_refused", context_refused},
                 {"misuse", misuse}};
    size_t i;
    /* Runs only when given exactly one argument. An unknown name falls out of the loop to the
       usage message and status 2. */
    for (i = 0; argc == 2 && i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(argv[1], cases[i].name) != 0) continue;
        /* Called before the case's first entry call, so in the GetProcAddress build no pointer is
           used unresolved. */
        resolve_by_name();
        /* The trace is switched on by the file being there at InitLibrary_WIN. */
        if (cases[i].run != misuse) {
            /* "wb" truncates, so each run's trace holds only that run's lines. */
            FILE* trace = fopen("PcScLog.txt", "wb");
            if (trace == NULL) {
                perror("PcScLog.txt");
                return 2;
            }
            fclose(trace);
        }
        cases[i].run();
        /* Status 1 means failed checks; 2 is kept for usage and setup errors. */
        if (failures != 0) {
            fprintf(stderr, "%s: %d checks failed\n", cases[i].name, failures);
            return 1;
        }
        /* Said out loud: a program that crashed under Wine may still end with status 0. */
        printf("%s: every check held\n", cases[i].name);
        return 0;
    }
    fprintf(stderr, "usage: %s card_road|service_errors|context_refused|misuse\n", argv[0]);
    return 2;
}
