/* The library as an outside C program uses it: linked by name, driven against the service
 * double, with the mistakes that callers make (NULL pointers, a second initialisation
 * without closing, odd lengths, several threads) and with trace files that are not what
 * they seem. One case per run, named on the command line, since tracing stays switched on
 * for the rest of a process once it has found the file. Exit status 0 when every check
 * held. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "XbrPcScWin.h"
#include "fake_pcsc.h"

static int failures = 0;
static pthread_mutex_t failures_lock = PTHREAD_MUTEX_INITIALIZER;

static void check_code(long got, long expected, const char* what, int line) {
    if (got == expected) return;
    pthread_mutex_lock(&failures_lock);
    fprintf(stderr, "outside_caller.c:%d: failed: %s (%ld, not %ld)\n", line, what, got, expected);
    ++failures;
    pthread_mutex_unlock(&failures_lock);
}
#define CHECK(condition) check_code((condition) != 0, 1, #condition, __LINE__)
#define CHECK_CODE(call, expected) check_code((long)(call), (long)(expected), #call, __LINE__)

/* ---- files ---- */

static char folder[64];

static void enter_new_folder(void) {
    strcpy(folder, "/tmp/xbr-outside-XXXXXX");
    if (mkdtemp(folder) == NULL || chdir(folder) != 0) {
        perror("folder");
        exit(2);
    }
}

static void leave_folder(void) {
    char command[128];
    if (chdir("/") != 0) return;
    snprintf(command, sizeof command, "rm -rf '%s'", folder);
    if (system(command) != 0) fprintf(stderr, "could not remove %s\n", folder);
}

static void write_file(const char* path, const char* text) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        perror(path);
        exit(2);
    }
    fputs(text, file);
    fclose(file);
}

/* The whole file; its length through `length`. Empty text for a missing file. */
static char* read_file(const char* path, size_t* length) {
    FILE* file = fopen(path, "rb");
    char* text = malloc(1);
    size_t used = 0;
    text[0] = '\0';
    if (file != NULL) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            text = realloc(text, used + got + 1);
            memcpy(text + used, chunk, got);
            used += got;
            text[used] = '\0';
        }
        fclose(file);
    }
    *length = used;
    return text;
}

static int trace_holds(const char* expected) {
    size_t length;
    char* trace = read_file("PcScLog.txt", &length);
    const int found = memmem(trace, length, expected, strlen(expected)) != NULL;
    if (!found) fprintf(stderr, "the trace lacks:\n%s\n--- trace:\n%s\n---\n", expected, trace);
    free(trace);
    return found;
}

/* ---- the library's calls as the utility makes them ---- */

static const uint8_t read_record[] = {0x00, 0xB2, 0x01, 0x04, 0x40};

static int32_t send_command(const uint8_t* command, uint32_t length) {
    uint8_t response[XBR_APDU_CAPACITY];
    uint32_t response_length = sizeof response;
    return PcSc_SR_WIN(1, SCARD_PROTOCOL_T1, length, command, sizeof response, &response_length,
                       response);
}

static int32_t list_readers(SCARDCONTEXT context) {
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    uint32_t count = 0;
    memset(states, 0, sizeof states);
    return ListReader_WIN(context, entries, states, &count);
}

/* A long command that no rule masks, sent `times` times: three characters a byte in the
 * trace, so a few of them fill any stream buffer and any pipe. */
static void send_long_commands(int times) {
    uint8_t command[255];
    int i;
    for (i = 0; i < (int)sizeof command; ++i) command[i] = (uint8_t)i;
    command[1] = 0xD2;
    for (i = 0; i < times; ++i) send_command(command, sizeof command);
}

/* ---- cases ---- */

/* A second InitLibrary_WIN without CloseLibrary_WIN: the new file holds the new session
 * alone, however much the old stream had buffered. */
static void second_init_without_close(void) {
    SCARDCONTEXT context = 0;
    size_t length;
    char* trace;
    const char* expected =
        "LoadLibrary WINSCARD.DLL Success\r\n"
        "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n"
        "ListReader_WIN Enter\r\n"
        "0 manufacturerID = Acme\r\n"
        "0 slotDescription = KVR480 00 \r\n"
        "0 szReader = Acme KVR480 00 00\r\n"
        "Acme KVR480 00 00 dwEventState = 10022, dwCurrentState = 0\r\n"
        "CloseLibrary_WIN Enter\r\n";
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    send_long_commands(100); /* about 77 kB of trace: several stream buffers */
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK_CODE(list_readers(context), XBR_SUCCESS);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    trace = read_file("PcScLog.txt", &length);
    CHECK(length == strlen(expected));
    CHECK(memchr(trace, '\0', length) == NULL);
    CHECK(strcmp(trace, expected) == 0);
    if (strcmp(trace, expected) != 0)
        fprintf(stderr, "trace of %lu bytes\n", (unsigned long)length);
    free(trace);
}

/* XBR_TRACE_CONTINUE set: the process's first opening empties the file, the later ones go
 * on at its end, also in a file deleted meanwhile; without it an opening empties the file
 * again. A second opening while the first context is still open continues as well. */
static void trace_continued_for_the_process(void) {
    SCARDCONTEXT first = 0, second = 0;
    size_t length;
    char* trace;
    const char* opened =
        "LoadLibrary WINSCARD.DLL Success\r\n"
        "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n";
    const char* closed = "CloseLibrary_WIN Enter\r\n";
    char expected[512];

    CHECK(setenv(XBR_TRACE_CONTINUE_VARIABLE, "1", 1) == 0);
    write_file("PcScLog.txt", "a line of an earlier run\r\n");
    CHECK_CODE(InitLibrary_WIN(&first), XBR_SUCCESS);
    CHECK_CODE(InitLibrary_WIN(&second), XBR_SUCCESS);
    CHECK_CODE(CloseLibrary_WIN(second), XBR_SUCCESS);
    CHECK_CODE(CloseLibrary_WIN(first), XBR_SUCCESS);
    trace = read_file("PcScLog.txt", &length);
    snprintf(expected, sizeof expected, "%s%s%s", opened, opened, closed);
    CHECK(strcmp(trace, expected) == 0);
    free(trace);

    CHECK(unlink("PcScLog.txt") == 0);
    CHECK_CODE(InitLibrary_WIN(&first), XBR_SUCCESS);
    CHECK_CODE(CloseLibrary_WIN(first), XBR_SUCCESS);
    CHECK_CODE(InitLibrary_WIN(&first), XBR_SUCCESS);
    CHECK_CODE(CloseLibrary_WIN(first), XBR_SUCCESS);
    trace = read_file("PcScLog.txt", &length);
    snprintf(expected, sizeof expected, "%s%s%s%s", opened, closed, opened, closed);
    CHECK(strcmp(trace, expected) == 0);
    free(trace);

    CHECK(setenv(XBR_TRACE_CONTINUE_VARIABLE, "0", 1) == 0);
    CHECK_CODE(InitLibrary_WIN(&first), XBR_SUCCESS);
    CHECK_CODE(CloseLibrary_WIN(first), XBR_SUCCESS);
    trace = read_file("PcScLog.txt", &length);
    snprintf(expected, sizeof expected, "%s%s", opened, closed);
    CHECK(strcmp(trace, expected) == 0);
    free(trace);
}

/* Every pointer a caller may leave NULL by mistake: the function's failure code, a trace
 * line, no call of the service and nothing of the caller's written. */
static void null_arguments(void) {
    SCARDCONTEXT context = 0x77;
    SCARDHANDLE card = 0x55;
    ReaderEntry entries[XBR_MAX_READERS];
    uint32_t count = 7, protocol = 0x1234, state = 0x5678, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    uint8_t response[XBR_APDU_CAPACITY];
    uint32_t response_length = sizeof response;
    char names[64];
    int64_t start = 11, end = 22;
    long page_size = sysconf(_SC_PAGESIZE);
    uint8_t* no_access;

    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(NULL), XBR_PCSC_SCARDESTABLISHCONTEXT_ERR);
    CHECK(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count == 0);
    CloseLibrary_WIN(0); /* completes the file, which the next initialisation empties */
    CHECK(
        trace_holds("LoadLibrary WINSCARD.DLL Success\r\n"
                    "Return XBR_PCSC_SCARDESTABLISHCONTEXT_ERR, phContext = NULL\r\n"));
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);

    memset(entries, 'x', sizeof entries);
    CHECK_CODE(ListReader_WIN(context, entries, NULL, NULL), XBR_PCSC_SCARDLISTREADERS_ERR);
    CHECK_CODE(ListReader_WIN(context, entries, NULL, &count), XBR_PCSC_SCARDLISTREADERS_ERR);
    CHECK(count == 7);
    CHECK(entries[0].szReader[0] == 'x');
    CHECK(fake_pcsc_record(FAKE_LIST_READERS)->count == 0);

    CHECK_CODE(InitReader_WIN(context, NULL, &card, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK_CODE(
        InitReader_WIN(context, "Acme KVR480 00 00", NULL, &protocol, &state, atr, &atr_length),
        XBR_PCSC_SCARDCONNECT_ERR);
    CHECK_CODE(InitReader_WIN(context, "Acme KVR480 00 00", &card, NULL, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK_CODE(InitReader_WIN(context, "Acme KVR480 00 00", &card, &protocol, &state, atr, NULL),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK(fake_pcsc_record(FAKE_CONNECT)->count == 0);
    CHECK(card == 0x55 && protocol == 0x1234 && state == 0x5678);

    CHECK_CODE(
        PcSc_SR_WIN(1, SCARD_PROTOCOL_T1, 4, NULL, sizeof response, &response_length, response),
        XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(PcSc_SR_WIN(1, SCARD_PROTOCOL_T1, sizeof read_record, read_record, sizeof response,
                           NULL, response),
               XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(PcSc_SR_WIN(1, SCARD_PROTOCOL_T1, sizeof read_record, read_record, sizeof response,
                           &response_length, NULL),
               XBR_PCSC_PARAMETER_ERR);
    CHECK(response_length == sizeof response);
    CHECK(fake_pcsc_command_count() == 0);

    CHECK_CODE(GetCardStatus_WIN(1, names, NULL, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(fake_pcsc_record(FAKE_STATUS)->count == 0);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);

    CHECK(
        trace_holds("ListReader_WIN Enter\r\n"
                    "Return XBR_PCSC_SCARDLISTREADERS_ERR, pcReaders = NULL\r\n"
                    "ListReader_WIN Enter\r\n"
                    "Return XBR_PCSC_SCARDLISTREADERS_ERR, rgReaderStates = NULL\r\n"));
    CHECK(
        trace_holds("InitReader_WIN Enter, ReaderName = NULL\r\n"
                    "Return XBR_PCSC_SCARDCONNECT_ERR, ReaderName = NULL\r\n"
                    "InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\r\n"
                    "Return XBR_PCSC_SCARDCONNECT_ERR, phCard = NULL\r\n"));
    CHECK(trace_holds("Return XBR_PCSC_SCARDCONNECT_ERR, pcbAtrLen = NULL\r\n"));
    CHECK(
        trace_holds("PcSc_SR_WIN Enter, REQReqLength = 4\r\n"
                    "Return XBR_PCSC_PARAMETER_ERR, pbSendBuffer = NULL\r\n"
                    "PcSc_SR_WIN Enter, REQReqLength = 5\r\n"
                    "00 B2 01 04 40 \r\n"
                    "Return XBR_PCSC_PARAMETER_ERR, pcbRecvLength = NULL\r\n"));
    CHECK(
        trace_holds("GetCardStatus_WIN Enter\r\n"
                    "Return XBR_PCSC_SCARDSTATUS_ERR, pcchReaderLen = NULL\r\n"));

    /* The checksum of an empty block reads nothing: a page that cannot be read proves it. */
    no_access = mmap(NULL, (size_t)page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    CHECK(no_access != MAP_FAILED);
    CHECK_CODE(CheckSum_WIN(0, no_access), 0);
    CHECK_CODE(CheckSum_WIN(5, NULL), 0);
    munmap(no_access, (size_t)page_size);

    CHECK(Zarnek_Time(NULL, &end, 1) == 0.0);
    CHECK(Zarnek_Time(&start, NULL, 0) == 0.0);
    CHECK(Zarnek_Time(NULL, NULL, 0) == 0.0);
    CHECK(start == 11 && end == 22);
}

/* A response without its status bytes is no answer of the card. */
static void short_responses(void) {
    static const uint8_t one_byte[] = {0x90};
    static const uint8_t status[] = {0x6A, 0x82};
    SCARDCONTEXT context = 0;
    uint8_t response[XBR_APDU_CAPACITY];
    uint32_t response_length;

    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    fake_pcsc_push_response(one_byte, 0);
    fake_pcsc_push_response(one_byte, sizeof one_byte);
    fake_pcsc_push_response(status, sizeof status);
    response_length = sizeof response;
    CHECK_CODE(PcSc_SR_WIN(1, SCARD_PROTOCOL_T1, sizeof read_record, read_record, sizeof response,
                           &response_length, response),
               XBR_PCSC_SCARDTRANSMIT_ERR);
    CHECK(response_length == 0);
    response_length = sizeof response;
    CHECK_CODE(PcSc_SR_WIN(1, SCARD_PROTOCOL_T0, sizeof read_record, read_record, sizeof response,
                           &response_length, response),
               XBR_PCSC_SCARDTRANSMIT_ERR);
    CHECK(response_length == 1);
    response_length = sizeof response;
    CHECK_CODE(PcSc_SR_WIN(1, SCARD_PROTOCOL_T1, sizeof read_record, read_record, sizeof response,
                           &response_length, response),
               XBR_SUCCESS);
    CHECK(response_length == 2);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    CHECK(
        trace_holds("00 B2 01 04 40 \r\n"
                    "Return XBR_PCSC_SCARDTRANSMIT_ERR, response length = 0, no SW1 SW2\r\n"
                    "PcSc_SR_WIN Enter, REQReqLength = 5\r\n"
                    "00 B2 01 04 40 \r\n"
                    "Return XBR_PCSC_SCARDTRANSMIT_ERR, response length = 1, no SW1 SW2\r\n"
                    "PcSc_SR_WIN Enter, REQReqLength = 5\r\n"
                    "00 B2 01 04 40 \r\n"
                    "Xbr_SCardTransmit Return XBR_SUCCESS\r\n"
                    "6A 82 \r\n"));
}

/* Windows' "allocate it for me" length is refused: here it would be a 4 GB capacity for a
 * buffer that holds one pointer. */
static void auto_allocate_length(void) {
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0x55;
    char* allocated[2] = {NULL, NULL}; /* where Windows would put the service's buffer */
    uint32_t names_length = 0xFFFFFFFFu, protocol = 0x1234, state = 0x5678;
    uint32_t atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];

    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK_CODE(
        GetCardStatus_WIN(1, (char*)allocated, &names_length, &protocol, &state, atr, &atr_length),
        XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(allocated[0] == NULL && allocated[1] == NULL);
    CHECK(names_length == 0xFFFFFFFFu && protocol == 0x1234 && state == 0x5678);
    names_length = 0;
    atr_length = 0xFFFFFFFFu;
    CHECK_CODE(GetCardStatus_WIN(1, NULL, &names_length, &protocol, &state, (uint8_t*)allocated,
                                 &atr_length),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(fake_pcsc_record(FAKE_STATUS)->count == 0);
    CHECK_CODE(InitReader_WIN(context, "Acme KVR480 00 00", &card, &protocol, &state,
                              (uint8_t*)allocated, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK(fake_pcsc_record(FAKE_CONNECT)->count == 0);
    CHECK(allocated[0] == NULL && card == 0x55);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    CHECK(
        trace_holds("GetCardStatus_WIN Enter\r\n"
                    "Return XBR_PCSC_SCARDSTATUS_ERR, pcchReaderLen = SCARD_AUTOALLOCATE\r\n"
                    "GetCardStatus_WIN Enter\r\n"
                    "Return XBR_PCSC_SCARDSTATUS_ERR, pcbAtrLen = SCARD_AUTOALLOCATE\r\n"));
    CHECK(trace_holds("Return XBR_PCSC_SCARDCONNECT_ERR, pcbAtrLen = SCARD_AUTOALLOCATE\r\n"));
}

/* Every command that carries reference data reaches the card whole and the trace masked. */
static void reference_data_masked(void) {
    static const uint8_t commands[][9] = {
        {0x00, 0x20, 0x00, 0x81, 0x04, 0x31, 0x32, 0x33, 0x34}, /* VERIFY */
        {0x00, 0x21, 0x00, 0x81, 0x04, 0x31, 0x32, 0x33, 0x34}, /* VERIFY, BER-TLV data */
        {0x00, 0x24, 0x00, 0x81, 0x04, 0x31, 0x32, 0x33, 0x34}, /* CHANGE REFERENCE DATA */
        {0x00, 0x2C, 0x00, 0x81, 0x04, 0x31, 0x32, 0x33, 0x34}, /* RESET RETRY COUNTER */
        {0x00, 0x22, 0x41, 0xA4, 0x04, 0x31, 0x32, 0x33, 0x34}, /* MANAGE SECURITY ENVIRONMENT */
    };
    SCARDCONTEXT context = 0;
    size_t i, length;

    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    for (i = 0; i < 5; ++i) CHECK_CODE(send_command(commands[i], 9), XBR_SUCCESS);
    CHECK_CODE(send_command(commands[3], 5), XBR_SUCCESS); /* no data: nothing to mask */
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);

    CHECK(fake_pcsc_command_count() == 6);
    for (i = 0; i < 5 && i < fake_pcsc_command_count(); ++i) {
        const unsigned char* sent = fake_pcsc_command(i, &length);
        CHECK(length == 9 && memcmp(sent, commands[i], 9) == 0);
    }
    CHECK(trace_holds("00 20 00 81 04 ** ** ** ** \r\n"));
    CHECK(trace_holds("00 21 00 81 04 ** ** ** ** \r\n"));
    CHECK(trace_holds("00 24 00 81 04 ** ** ** ** \r\n"));
    CHECK(trace_holds("00 2C 00 81 04 ** ** ** ** \r\n"));
    CHECK(trace_holds("00 22 41 A4 04 31 32 33 34 \r\n"));
    CHECK(trace_holds("REQReqLength = 5\r\n00 2C 00 81 04 \r\n"));
}

/* A name cannot end a trace line or make one up. */
static void control_characters_in_names(void) {
    static const char forged[] = "Acme KVR480 00 00\r\nXbr_SCardStatus Return XBR_SUCCESS\t\\";
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    uint32_t protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    uint32_t count = 0;

    fake_pcsc_add_reader(forged, 1);
    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    memset(states, 0, sizeof states);
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), XBR_SUCCESS);
    CHECK(count == 1 && strcmp(entries[0].szReader, forged) == 0);
    fake_pcsc_set_result(FAKE_CONNECT, (LONG)SCARD_E_SHARING_VIOLATION);
    CHECK_CODE(InitReader_WIN(context, forged, &card, &protocol, &state, atr, &atr_length),
               XBR_PCSC_SCARDCONNECT_ERR);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    CHECK(
        trace_holds("0 slotDescription = KVR480 00 \r\n"
                    "0 szReader = Acme KVR480 00 00\\x0D\\x0AXbr_SCardStatus Return "
                    "XBR_SUCCESS\\x09\\\\\r\n"));
    CHECK(
        trace_holds("InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\\x0D\\x0AXbr_"
                    "SCardStatus Return XBR_SUCCESS\\x09\\\\\r\n"
                    "Return XBR_PCSC_SCARDCONNECT_ERR lReturn = 8010000Bh\r\n"));
    CHECK(!trace_holds("\nXbr_SCardStatus"));
}

/* A failed power-up leaves the caller's words as they were, whatever the service wrote
 * into its own; only a connection that stands hands back its handle. */
static void failed_power_up_keeps_the_words(void) {
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0x55;
    uint32_t protocol = 0x1234, state = 0x5678, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];

    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    fake_pcsc_set_card_handle(0x42);
    fake_pcsc_set_result(FAKE_CONNECT, (LONG)SCARD_E_SHARING_VIOLATION);
    CHECK_CODE(
        InitReader_WIN(context, "Acme KVR480 00 00", &card, &protocol, &state, atr, &atr_length),
        XBR_PCSC_SCARDCONNECT_ERR);
    CHECK(card == 0x55 && protocol == 0x1234 && state == 0x5678);
    CHECK(atr_length == XBR_ATR_CAPACITY);

    fake_pcsc_set_result(FAKE_CONNECT, SCARD_S_SUCCESS);
    fake_pcsc_set_result(FAKE_STATUS, (LONG)SCARD_E_INSUFFICIENT_BUFFER);
    CHECK_CODE(
        InitReader_WIN(context, "Acme KVR480 00 00", &card, &protocol, &state, atr, &atr_length),
        XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(card == 0x42); /* the connection stands: the caller ends it */
    CHECK(protocol == 0x1234 && state == 0x5678 && atr_length == XBR_ATR_CAPACITY);
    CHECK_CODE(CloseReader_WIN(card), XBR_SUCCESS);

    fake_pcsc_set_result(FAKE_ESTABLISH_CONTEXT, (LONG)SCARD_E_NO_SERVICE);
    context = 0x77;
    CHECK_CODE(InitLibrary_WIN(&context), XBR_PCSC_SCARDESTABLISHCONTEXT_ERR);
    CHECK(context == 0x77);
}

/* A trace file that is no regular file of its own: tracing stays off, the library never
 * blocks and never writes through a link. `switched_on` first turns tracing on with a
 * plain file, so that the creation step meets the stand-in rather than the probe. */
static void trace_into_a_stand_in(int switched_on) {
    SCARDCONTEXT context = 0;
    size_t length;
    char* victim;
    struct stat status;

    alarm(60); /* a blocked write would otherwise hang the test */
    if (switched_on) {
        write_file("PcScLog.txt", "");
        CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
        CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
        CHECK(trace_holds("LoadLibrary WINSCARD.DLL Success\r\n"));
        unlink("PcScLog.txt");
    }

    /* A link to a file of the operator's, which must keep its text. */
    write_file("notes.txt", "the operator's notes\n");
    CHECK(symlink("notes.txt", "PcScLog.txt") == 0);
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK_CODE(list_readers(context), XBR_PCSC_NO_READER_FOUND_ERR);
    send_long_commands(10);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    victim = read_file("notes.txt", &length);
    CHECK(strcmp(victim, "the operator's notes\n") == 0);
    free(victim);
    CHECK(lstat("PcScLog.txt", &status) == 0 && S_ISLNK(status.st_mode));
    unlink("PcScLog.txt");

    /* A FIFO that nobody reads: more trace than its pipe holds. */
    CHECK(mkfifo("PcScLog.txt", 0600) == 0);
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    send_long_commands(200); /* about 150 kB */
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    CHECK(lstat("PcScLog.txt", &status) == 0 && S_ISFIFO(status.st_mode));
    unlink("PcScLog.txt");
    alarm(0);
}

/* ---- no room for the trace ---- */

static void append(char** text, const char* more) {
    const size_t used = strlen(*text);
    *text = realloc(*text, used + strlen(more) + 1);
    strcpy(*text + used, more);
}

static const char session_start[] =
    "LoadLibrary WINSCARD.DLL Success\r\n"
    "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n";
static const char read_record_lines[] =
    "PcSc_SR_WIN Enter, REQReqLength = 5\r\n"
    "00 B2 01 04 40 \r\n"
    "Xbr_SCardTransmit Return XBR_SUCCESS\r\n"
    "90 00 \r\n";

/* The room for the trace runs out in the middle of a session and is back later: the trace
 * holds whole lines only, in order, and nothing after what did not fit, not even once the
 * room is back; the next session begins with `lost`, then its own lines. `take_room` leaves
 * room for a few of the long commands' lines, not for all. */
static void trace_without_room(int (*take_room)(void), int (*give_room)(void), const char* lost) {
    enum { kLongCommands = 10 };
    SCARDCONTEXT context = 0;
    char* everything = calloc(1, 1);
    char* long_lines = calloc(1, 1);
    char* trace;
    size_t length, before_full, i;
    uint8_t command[255];

    /* What the session would trace with room enough: the commands of send_long_commands. */
    for (i = 0; i < sizeof command; ++i) command[i] = (uint8_t)i;
    command[1] = 0xD2;
    append(&long_lines, "PcSc_SR_WIN Enter, REQReqLength = 255\r\n");
    for (i = 0; i < sizeof command; ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02X ", (unsigned)command[i]);
        append(&long_lines, hex);
    }
    append(&long_lines, "\r\nXbr_SCardTransmit Return XBR_SUCCESS\r\n90 00 \r\n");
    append(&everything, session_start);
    for (i = 0; i < 3; ++i) append(&everything, read_record_lines);
    before_full = strlen(everything);
    for (i = 0; i < kLongCommands; ++i) append(&everything, long_lines);
    for (i = 0; i < 2; ++i) append(&everything, read_record_lines);
    append(&everything, "ListReader_WIN Enter\r\nCloseLibrary_WIN Enter\r\n");

    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    for (i = 0; i < 3; ++i) CHECK_CODE(send_command(read_record, 5), XBR_SUCCESS);
    CHECK(take_room());
    /* Some of these fit, one fits in part, the others not at all. */
    send_long_commands(kLongCommands);
    CHECK(give_room());
    for (i = 0; i < 2; ++i) CHECK_CODE(send_command(read_record, 5), XBR_SUCCESS);
    CHECK_CODE(list_readers(context), XBR_PCSC_NO_READER_FOUND_ERR);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);

    trace = read_file("PcScLog.txt", &length);
    CHECK(length >= before_full);
    CHECK(length < before_full + kLongCommands * strlen(long_lines));
    CHECK(length >= 2 && memcmp(trace + length - 2, "\r\n", 2) == 0);
    CHECK(strncmp(trace, everything, length) == 0);
    if (strncmp(trace, everything, length) != 0) fprintf(stderr, "--- trace:\n%s\n---\n", trace);
    free(trace);

    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK_CODE(send_command(read_record, 5), XBR_SUCCESS);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
    trace = read_file("PcScLog.txt", &length);
    everything[0] = '\0';
    append(&everything, lost);
    append(&everything, session_start);
    append(&everything, read_record_lines);
    append(&everything, "CloseLibrary_WIN Enter\r\n");
    CHECK(strcmp(trace, everything) == 0);
    if (strcmp(trace, everything) != 0) fprintf(stderr, "--- trace:\n%s\n---\n", trace);
    free(trace);
    free(everything);
    free(long_lines);
}

enum { kSkipped = 77 };

/* Mounting a file system needs root in a mount namespace of its own (see CMakeLists.txt),
 * which ends with the process. A namespace that cannot be read counts as another one. */
static int in_private_mount_namespace(void) {
    char mine[64] = "", first[64] = "";
    if (geteuid() != 0 || readlink("/proc/self/ns/mnt", mine, sizeof mine - 1) < 0) return 0;
    if (readlink("/proc/1/ns/mnt", first, sizeof first - 1) < 0) return 1;
    return strcmp(mine, first) != 0;
}

/* A file "filler" that takes every block left. */
static int fill_disk(void) {
    static const char block[4096];
    const int fd = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int full;
    if (fd < 0) return 0;
    while (write(fd, block, sizeof block) > 0) {
    }
    full = errno == ENOSPC;
    close(fd);
    return full;
}

static int remove_filler(void) {
    return unlink("filler") == 0;
}

static void full_disk(void) {
    if (!in_private_mount_namespace()) {
        fprintf(stderr, "skipped: needs root and a mount namespace of its own (ctest)\n");
        exit(kSkipped);
    }
    if (mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0 || chdir(folder) != 0) {
        perror("mount");
        exit(2);
    }
    trace_without_room(fill_disk, remove_filler, "*** trace lines lost: the disk was full ***\r\n");
    CHECK(chdir("/") == 0 && umount2(folder, MNT_DETACH) == 0);
}

/* The largest file this process may write; beyond it a write fails (SIGXFSZ ignored). */
static int limit_file_size(void) {
    struct rlimit limit;
    signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
    limit.rlim_cur = 2000;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

static int lift_file_size_limit(void) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

static void file_size_limit(void) {
    trace_without_room(limit_file_size, lift_file_size_limit,
                       "*** trace lines lost: the file could not be written ***\r\n");
}

/* ---- threads ---- */

enum { kRounds = 300 };

/* Set once the opening thread has made its last InitLibrary_WIN: the file then holds what
 * the other threads do from there on. */
static int opener_done = 0;
static pthread_mutex_t opener_lock = PTHREAD_MUTEX_INITIALIZER;

static int opener_has_finished(void) {
    int done;
    pthread_mutex_lock(&opener_lock);
    done = opener_done;
    pthread_mutex_unlock(&opener_lock);
    return done;
}

static void* open_and_close(void* unused) {
    SCARDCONTEXT context = 0;
    int i;
    (void)unused;
    for (i = 0; i < kRounds; ++i) {
        InitLibrary_WIN(&context);
        CloseLibrary_WIN(context);
    }
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    pthread_mutex_lock(&opener_lock);
    opener_done = 1;
    pthread_mutex_unlock(&opener_lock);
    return NULL;
}

static void exchange_once(void) {
    CHECK_CODE(send_command(read_record, 5), XBR_SUCCESS);
}

static void list_and_connect_once(void) {
    SCARDHANDLE card = 0;
    uint32_t protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    int64_t start = 0, end = 0;
    CHECK_CODE(list_readers(1), XBR_SUCCESS);
    CHECK_CODE(InitReader_WIN(1, "Acme KVR480 00 00", &card, &protocol, &state, atr, &atr_length),
               XBR_SUCCESS);
    CHECK_CODE(CloseReader_WIN(card), XBR_SUCCESS);
    Zarnek_Time(&start, &end, 1);
    Zarnek_Time(&start, &end, 0);
}

/* Works while the opening thread opens and closes, then a while longer. */
static void* work(void* what) {
    void (*once)(void) = *(void (**)(void))what;
    int i;
    while (!opener_has_finished()) once();
    for (i = 0; i < kRounds; ++i) once();
    return NULL;
}

/* Every occurrence of `first` in the trace starts the whole group `lines`. */
static int groups_stay_whole(const char* trace, const char* first, const char* lines) {
    const char* at;
    int groups = 0;
    for (at = strstr(trace, first); at != NULL; at = strstr(at + 1, first)) {
        if (strncmp(at, lines, strlen(lines)) != 0) {
            fprintf(stderr, "a group torn apart:\n%.300s\n", at);
            return 0;
        }
        ++groups;
    }
    return groups > 0;
}

/* InitLibrary_WIN and CloseLibrary_WIN in one thread while others list, connect and
 * exchange: no crash, no race, and each call's lines stay together in the trace, those of
 * an exchange in its two parts (the command is written before the card is asked). */
static void threads(void) {
    static void (*const exchanging)(void) = exchange_once;
    static void (*const connecting)(void) = list_and_connect_once;
    pthread_t threads[3];
    SCARDCONTEXT context = 0;
    size_t length;
    char* trace;
    int i;

    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    write_file("PcScLog.txt", "");
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    pthread_create(&threads[0], NULL, open_and_close, NULL);
    pthread_create(&threads[1], NULL, work, (void*)&exchanging);
    pthread_create(&threads[2], NULL, work, (void*)&connecting);
    for (i = 0; i < 3; ++i) pthread_join(threads[i], NULL);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);

    trace = read_file("PcScLog.txt", &length);
    CHECK(groups_stay_whole(trace, "PcSc_SR_WIN Enter",
                            "PcSc_SR_WIN Enter, REQReqLength = 5\r\n"
                            "00 B2 01 04 40 \r\n"));
    CHECK(groups_stay_whole(trace, "Xbr_SCardTransmit Return",
                            "Xbr_SCardTransmit Return XBR_SUCCESS\r\n"
                            "90 00 \r\n"));
    CHECK(groups_stay_whole(trace, "ListReader_WIN Enter",
                            "ListReader_WIN Enter\r\n"
                            "0 manufacturerID = Acme\r\n"
                            "0 slotDescription = KVR480 00 \r\n"
                            "0 szReader = Acme KVR480 00 00\r\n"
                            "Acme KVR480 00 00 dwEventState = 10022, dwCurrentState = 0\r\n"));
    CHECK(groups_stay_whole(trace, "InitReader_WIN Enter",
                            "InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\r\n"
                            "Xbr_SCardStatus Return XBR_SUCCESS\r\n"));
    free(trace);
}

/* ---- each Return code the header names, from a result of the service ---- */

static const char atr_longer_than_any[XBR_ATR_CAPACITY + 1] = {0x3B};

/* An ATR one byte longer than the capacity the utility passes. */
static void arrange_long_atr(int on) {
    static const unsigned char usual[] = {0x3B, 0x02, 0x14, 0x50};
    if (on) {
        fake_pcsc_set_atr((const unsigned char*)atr_longer_than_any, sizeof atr_longer_than_any);
    } else {
        fake_pcsc_set_atr(usual, sizeof usual);
    }
}

static int32_t open_library(SCARDCONTEXT context) {
    (void)context;
    return InitLibrary_WIN(&context);
}
static int32_t close_library(SCARDCONTEXT context) {
    return CloseLibrary_WIN(context);
}
static int32_t power_up(SCARDCONTEXT context) {
    SCARDHANDLE card = 0;
    uint32_t protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    return InitReader_WIN(context, "Acme KVR480 00 00", &card, &protocol, &state, atr, &atr_length);
}
static int32_t card_status(SCARDCONTEXT context) {
    char names[200];
    uint32_t names_length = sizeof names, protocol = 0, state = 0;
    uint32_t atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    (void)context;
    return GetCardStatus_WIN(7, names, &names_length, &protocol, &state, atr, &atr_length);
}
static int32_t power_down(SCARDCONTEXT context) {
    (void)context;
    return CloseReader_WIN(7);
}
static int32_t reset_card(SCARDCONTEXT context) {
    uint32_t protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    (void)context;
    return ResetCard_WIN(7, SCARD_UNPOWER_CARD, &protocol, &state, atr, &atr_length);
}
static int32_t exchange(SCARDCONTEXT context) {
    (void)context;
    return send_command(read_record, sizeof read_record);
}

struct CodeRow {
    const char* function;
    const char* fault;
    FakeCall broken; /* FAKE_CALL_COUNT: the fault is `arrange`'s */
    LONG service_code;
    void (*arrange)(int on);
    int32_t (*call)(SCARDCONTEXT context);
    int32_t expected;
};

/* The caller's mistakes (NULL pointers, odd lengths, an unknown protocol, a response
 * without SW1 SW2) are the cases above; a module that cannot be loaded or lacks a name is
 * library_module_*, since this program links the double. */
static const struct CodeRow code_rows[] = {
    {"InitLibrary_WIN", "the service refuses a context", FAKE_ESTABLISH_CONTEXT,
     (LONG)SCARD_E_NO_SERVICE, NULL, open_library, XBR_PCSC_SCARDESTABLISHCONTEXT_ERR},
    {"CloseLibrary_WIN", "the context cannot be released", FAKE_RELEASE_CONTEXT,
     (LONG)SCARD_E_INVALID_HANDLE, NULL, close_library, XBR_PCSC_SCARDRELEASECONTEXT_ERR},
    {"ListReader_WIN", "the listing fails", FAKE_LIST_READERS, (LONG)SCARD_E_NO_SERVICE, NULL,
     list_readers, XBR_PCSC_SCARDLISTREADERS_ERR},
    {"ListReader_WIN", "no reader available", FAKE_LIST_READERS, (LONG)SCARD_E_NO_READERS_AVAILABLE,
     NULL, list_readers, XBR_PCSC_NO_READER_FOUND_ERR},
    {"ListReader_WIN", "the status query fails", FAKE_GET_STATUS_CHANGE, (LONG)SCARD_E_TIMEOUT,
     NULL, list_readers, XBR_PCSC_SCARDGETSTATUSCHANGE_ERR},
    {"ListReader_WIN", "the list cannot be released", FAKE_FREE_MEMORY,
     (LONG)SCARD_E_INVALID_HANDLE, NULL, list_readers, SCARD_FREE_MEMORY_ERR},
    {"InitReader_WIN", "the connection is refused", FAKE_CONNECT, (LONG)SCARD_E_SHARING_VIOLATION,
     NULL, power_up, XBR_PCSC_SCARDCONNECT_ERR},
    {"InitReader_WIN", "the status query fails", FAKE_STATUS, (LONG)SCARD_E_READER_UNAVAILABLE,
     NULL, power_up, XBR_PCSC_SCARDSTATUS_ERR},
    {"InitReader_WIN", "an ATR longer than the buffer", FAKE_CALL_COUNT, 0, arrange_long_atr,
     power_up, XBR_PCSC_SCARDSTATUS_ERR},
    {"GetCardStatus_WIN", "the status query fails", FAKE_STATUS, (LONG)SCARD_E_INSUFFICIENT_BUFFER,
     NULL, card_status, XBR_PCSC_SCARDSTATUS_ERR},
    {"GetCardStatus_WIN", "the card has been removed: a state, not a failure", FAKE_STATUS,
     (LONG)SCARD_W_REMOVED_CARD, NULL, card_status, XBR_SUCCESS},
    {"CloseReader_WIN", "the disconnection fails", FAKE_DISCONNECT, (LONG)SCARD_E_INVALID_HANDLE,
     NULL, power_down, XBR_PCSC_SCARDDISCONNECT_ERR},
    {"ResetCard_WIN", "the reset fails", FAKE_RECONNECT, (LONG)SCARD_W_UNRESPONSIVE_CARD, NULL,
     reset_card, XBR_PCSC_SCARDRECONNECT_ERR},
    {"ResetCard_WIN", "the status query after it fails", FAKE_STATUS, (LONG)SCARD_E_NO_SMARTCARD,
     NULL, reset_card, XBR_PCSC_SCARDSTATUS_ERR},
    {"ResetCard_WIN", "an ATR longer than the buffer", FAKE_CALL_COUNT, 0, arrange_long_atr,
     reset_card, XBR_PCSC_SCARDSTATUS_ERR},
    {"PcSc_SR_WIN", "the exchange fails", FAKE_TRANSMIT, (LONG)SCARD_E_NOT_TRANSACTED, NULL,
     exchange, XBR_PCSC_SCARDTRANSMIT_ERR},
};

static void arrange_fault(const struct CodeRow* row, int on) {
    if (row->arrange != NULL) row->arrange(on);
    if (row->broken != FAKE_CALL_COUNT) {
        fake_pcsc_set_result(row->broken, on ? row->service_code : SCARD_S_SUCCESS);
    }
}

/* Each result of the service gives the function the code its header names, and the same
 * call succeeds once the service does. */
static void return_codes(void) {
    size_t i;
    for (i = 0; i < sizeof code_rows / sizeof code_rows[0]; ++i) {
        const struct CodeRow* row = &code_rows[i];
        SCARDCONTEXT context = 0;
        int32_t faulty, healthy;
        fake_pcsc_reset();
        fake_pcsc_add_reader("Acme KVR480 00 00", 1);
        CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
        arrange_fault(row, 1);
        faulty = row->call(context);
        arrange_fault(row, 0);
        healthy = row->call(context);
        if (faulty != row->expected || healthy != XBR_SUCCESS) {
            fprintf(stderr, "failed: %s, %s: %ld then %ld, not %ld then 0\n", row->function,
                    row->fault, (long)faulty, (long)healthy, (long)row->expected);
            ++failures;
        }
        CloseLibrary_WIN(context);
    }
}

/* The reader-state records keep naming their readers after the listing has returned, as a
 * caller passes them on to SCardGetStatusChange or reads them. */
static void reader_states_outlive_the_listing(void) {
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    uint32_t count = 0;
    SCARDCONTEXT context = 0;
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    fake_pcsc_add_reader("Acme KVR480 00 01", 0);
    memset(states, 0, sizeof states);
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), XBR_SUCCESS);
    CHECK_CODE(count, 2);
    CHECK_CODE(fake_pcsc_outstanding_lists(), 0);
    CHECK(states[0].szReader != NULL && strcmp(states[0].szReader, "Acme KVR480 00 00") == 0);
    CHECK(states[1].szReader != NULL && strcmp(states[1].szReader, "Acme KVR480 00 01") == 0);
    /* A second listing into the same records names them alike. */
    CHECK_CODE(ListReader_WIN(context, entries, states, &count), XBR_SUCCESS);
    CHECK(states[1].szReader != NULL && strcmp(states[1].szReader, "Acme KVR480 00 01") == 0);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);
}

/* ---- the cases by name ---- */

struct Case {
    const char* name;
    void (*run)(void);
};

static void trace_stand_in_from_the_start(void) {
    trace_into_a_stand_in(0);
}
static void trace_stand_in_once_switched_on(void) {
    trace_into_a_stand_in(1);
}

static const struct Case cases[] = {
    {"second_init_without_close", second_init_without_close},
    {"trace_continued_for_the_process", trace_continued_for_the_process},
    {"null_arguments", null_arguments},
    {"short_responses", short_responses},
    {"auto_allocate_length", auto_allocate_length},
    {"reference_data_masked", reference_data_masked},
    {"control_characters_in_names", control_characters_in_names},
    {"failed_power_up_keeps_the_words", failed_power_up_keeps_the_words},
    {"trace_stand_in_from_the_start", trace_stand_in_from_the_start},
    {"trace_stand_in_once_switched_on", trace_stand_in_once_switched_on},
    {"threads", threads},
    {"full_disk", full_disk},
    {"file_size_limit", file_size_limit},
    {"return_codes", return_codes},
    {"reader_states_outlive_the_listing", reader_states_outlive_the_listing},
};

int main(int argc, char** argv) {
    size_t i;
    if (argc != 2) {
        fprintf(stderr, "usage: %s CASE\n", argv[0]);
        return 2;
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(argv[1], cases[i].name) == 0) {
            fake_pcsc_reset();
            enter_new_folder();
            cases[i].run();
            leave_folder();
            if (failures != 0) fprintf(stderr, "%s: %d checks failed\n", argv[1], failures);
            return failures == 0 ? 0 : 1;
        }
    }
    fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
}
