/* An outside program that resets the card of READER, warm and then cold, through the real
 * service. Before each reset it selects the card's record file, and after it finds the file
 * forgotten: the card itself went through the reset, not the connection alone. It prints
 * the ATR of the power-up and of each reset ("warm reset ATR: 3B ..."), so that its test can
 * hold them against the card's log, then makes a caller's mistakes: a NULL word, an ATR
 * buffer too small, a handle ended or never given. Exit status 0 when every check held. */
#include <stdio.h>
#include <string.h>

#include "XbrPcScWin.h"

static int failures = 0;

static void check_code(long got, long expected, const char* what, int line) {
    if (got == expected) return;
    fprintf(stderr, "reset_caller.c:%d: failed: %s (%ld, not %ld)\n", line, what, got, expected);
    ++failures;
}
#define CHECK(condition) check_code((condition) != 0, 1, #condition, __LINE__)
#define CHECK_CODE(call, expected) check_code((long)(call), (long)(expected), #call, __LINE__)

static void print_atr(const char* what, const uint8_t* atr, uint32_t length) {
    uint32_t i;
    printf("%s ATR:", what);
    for (i = 0; i < length; ++i) printf(" %02X", atr[i]);
    printf("\n");
    fflush(stdout);
}

/* SW1 SW2 of the card's answer to `command`, or 0 when the exchange fails. */
static unsigned status_word(SCARDHANDLE card, uint32_t protocol, const uint8_t* command,
                            uint32_t length) {
    uint8_t response[XBR_APDU_CAPACITY];
    uint32_t response_length = sizeof response;
    if (PcSc_SR_WIN(card, protocol, length, command, sizeof response, &response_length, response) !=
        XBR_SUCCESS) {
        return 0;
    }
    return (unsigned)response[response_length - 2] << 8 | response[response_length - 1];
}

static unsigned read_record(SCARDHANDLE card, uint32_t protocol) {
    static const uint8_t command[] = {0x00, 0xB2, 0x01, 0x04, 0x40};
    return status_word(card, protocol, command, sizeof command);
}

/* The record file selected: a read of it is then refused for the PIN alone (69 82). */
static unsigned read_in_record_file(SCARDHANDLE card, uint32_t protocol) {
    static const uint8_t select_df[] = {0x00, 0xA4, 0x01, 0x00, 0x02, 0x46, 0x40};
    static const uint8_t select_ef[] = {0x00, 0xA4, 0x02, 0x00, 0x02, 0x00, 0x04};
    CHECK_CODE(status_word(card, protocol, select_df, sizeof select_df), 0x9000);
    CHECK_CODE(status_word(card, protocol, select_ef, sizeof select_ef), 0x9000);
    return read_record(card, protocol);
}

int main(int argc, char** argv) {
    static const struct {
        const char* name;
        uint32_t initialization;
    } kinds[] = {{"warm reset", SCARD_RESET_CARD}, {"cold reset", SCARD_UNPOWER_CARD}};
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    uint32_t protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    uint32_t reset_protocol, reset_state, reset_atr_length;
    uint8_t atr[XBR_ATR_CAPACITY], reset_atr[XBR_ATR_CAPACITY];
    size_t i;

    if (argc != 2) {
        fprintf(stderr, "usage: %s READER\n", argv[0]);
        return 2;
    }
    CHECK_CODE(InitLibrary_WIN(&context), XBR_SUCCESS);
    CHECK_CODE(InitReader_WIN(context, argv[1], &card, &protocol, &state, atr, &atr_length),
               XBR_SUCCESS);
    if (failures != 0) return 1;
    print_atr("power-up", atr, atr_length);

    for (i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
        CHECK_CODE(read_in_record_file(card, protocol), 0x6982);
        reset_protocol = 0;
        reset_state = 0;
        reset_atr_length = sizeof reset_atr;
        memset(reset_atr, 0, sizeof reset_atr);
        CHECK_CODE(ResetCard_WIN(card, kinds[i].initialization, &reset_protocol, &reset_state,
                                 reset_atr, &reset_atr_length),
                   XBR_SUCCESS);
        print_atr(kinds[i].name, reset_atr, reset_atr_length);
        CHECK(reset_atr_length == atr_length && memcmp(reset_atr, atr, atr_length) == 0);
        CHECK(reset_protocol == protocol);
        CHECK((reset_state & (SCARD_PRESENT | SCARD_POWERED)) == (SCARD_PRESENT | SCARD_POWERED));
        /* The card forgot the file it had selected. */
        CHECK_CODE(read_record(card, protocol), 0x6986);
    }

    /* A caller's mistakes: nothing is asked of the card, or the service refuses. */
    reset_atr_length = sizeof reset_atr;
    CHECK_CODE(
        ResetCard_WIN(card, SCARD_RESET_CARD, NULL, &reset_state, reset_atr, &reset_atr_length),
        XBR_PCSC_PARAMETER_ERR);
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &reset_protocol, &reset_state, NULL,
                             &reset_atr_length),
               XBR_PCSC_PARAMETER_ERR);
    reset_atr_length = 4;
    CHECK_CODE(ResetCard_WIN(card, SCARD_RESET_CARD, &reset_protocol, &reset_state, reset_atr,
                             &reset_atr_length),
               XBR_PCSC_SCARDSTATUS_ERR);
    CHECK(reset_atr_length == 4);
    /* The connection stands after that refusal. */
    CHECK_CODE(read_in_record_file(card, protocol), 0x6982);

    CHECK_CODE(CloseReader_WIN(card), XBR_SUCCESS);
    reset_atr_length = sizeof reset_atr;
    CHECK_CODE(ResetCard_WIN(card, SCARD_UNPOWER_CARD, &reset_protocol, &reset_state, reset_atr,
                             &reset_atr_length),
               XBR_PCSC_SCARDRECONNECT_ERR);
    CHECK_CODE(ResetCard_WIN(0x12345, SCARD_RESET_CARD, &reset_protocol, &reset_state, reset_atr,
                             &reset_atr_length),
               XBR_PCSC_SCARDRECONNECT_ERR);
    CHECK_CODE(CloseLibrary_WIN(context), XBR_SUCCESS);

    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("every check held\n");
    return 0;
}
