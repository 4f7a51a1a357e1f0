/* xbrpcscwin-demo: the XbrPcScWin library from a C program, from start to end.
 *
 * Lists the PC/SC readers and whether each holds a card; for the first card found, powers
 * it up, shows its protocol and ATR, sends it one command (SELECT of the payment system
 * directory "1PAY.SYS.DDF01", which most cards answer, if only with "6A 82") and shows the
 * response and the time the exchange took. Every Return code is checked.
 *
 * Build and run it against the installed library:
 *
 *   cc -std=c99 -Wall xbrpcscwin-demo.c $(pkg-config --cflags --libs xbrpcscwin) -o demo
 *   ./demo
 *
 * Without a reader, the virtual bench of the package qel-virtual-bench gives it one with a
 * card:  qel-vbench run -- ./demo
 *
 * Exit status: 0 when every call succeeded or there is no reader or no card to talk to,
 * 1 when a call failed (its Return code is printed). */
#include <XbrPcScWin.h>
#include <stdio.h>

/* The Return codes a failed call of this program may print, by name; see XbrPcScWin(3). */
static const char* code_name(int32_t code) {
    switch (code) {
        case XBR_SUCCESS:
            return "XBR_SUCCESS";
        case XBR_PCSC_GET_WINSCARD_DLL_ERR:
            return "XBR_PCSC_GET_WINSCARD_DLL_ERR";
        case XBR_PCSC_SCARDESTABLISHCONTEXT_ERR:
            return "XBR_PCSC_SCARDESTABLISHCONTEXT_ERR";
        case XBR_PCSC_SCARDLISTREADERS_ERR:
            return "XBR_PCSC_SCARDLISTREADERS_ERR";
        case XBR_PCSC_NO_READER_FOUND_ERR:
            return "XBR_PCSC_NO_READER_FOUND_ERR";
        case XBR_PCSC_SCARDGETSTATUSCHANGE_ERR:
            return "XBR_PCSC_SCARDGETSTATUSCHANGE_ERR";
        case SCARD_FREE_MEMORY_ERR:
            return "SCARD_FREE_MEMORY_ERR";
        case XBR_PCSC_SCARDCONNECT_ERR:
            return "XBR_PCSC_SCARDCONNECT_ERR";
        case XBR_PCSC_SCARDSTATUS_ERR:
            return "XBR_PCSC_SCARDSTATUS_ERR";
        case XBR_PCSC_PARAMETER_ERR:
            return "XBR_PCSC_PARAMETER_ERR";
        case XBR_PCSC_SCARDTRANSMIT_ERR:
            return "XBR_PCSC_SCARDTRANSMIT_ERR";
        case XBR_PCSC_SCARDDISCONNECT_ERR:
            return "XBR_PCSC_SCARDDISCONNECT_ERR";
        case XBR_PCSC_SCARDRELEASECONTEXT_ERR:
            return "XBR_PCSC_SCARDRELEASECONTEXT_ERR";
        default:
            return "another code";
    }
}

/* Reports a failed call; returns 1 when it failed, so that callers can add up failures. */
static int failed(const char* call, int32_t code) {
    if (code == XBR_SUCCESS) return 0;
    fprintf(stderr, "%s: Return code %ld (%s)\n", call, (long)code, code_name(code));
    return 1;
}

static void print_hex(const char* label, const uint8_t* bytes, XBR_DWORD length) {
    XBR_DWORD i;
    printf("%s", label);
    for (i = 0; i < length; ++i) printf(" %02X", bytes[i]);
    printf("\n");
}

/* Powers up the card in `reader`, exchanges one command and ends the connection. */
static int talk_to_card(SCARDCONTEXT context, const char* reader) {
    static const uint8_t select_pse[] = {0x00, 0xA4, 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.',
                                         'S',  'Y',  'S',  '.',  'D',  'D', 'F', '0', '1', 0x00};
    SCARDHANDLE card = 0;
    XBR_DWORD protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    XBR_DWORD names_length, response_length;
    uint8_t atr[XBR_ATR_CAPACITY];
    uint8_t response[XBR_APDU_CAPACITY];
    char names[256];
    int64_t start = 0, end = 0;
    double seconds;
    int32_t code;
    int failures = 0;

    code = InitReader_WIN(context, reader, &card, &protocol, &state, atr, &atr_length);
    if (code == XBR_PCSC_SCARDSTATUS_ERR) {
        /* Connected all the same: the connection must still be ended. */
        failed("InitReader_WIN", code);
        failed("CloseReader_WIN", CloseReader_WIN(card));
        return 1;
    }
    if (failed("InitReader_WIN", code)) return 1;
    printf("protocol: T=%d\n", protocol == SCARD_PROTOCOL_T1 ? 1 : 0);
    print_hex("ATR:", atr, atr_length);
    /* The check byte TCK makes the XOR of every ATR byte after TS zero (when T=0 is not the
     * only protocol offered, the case for every card that speaks T=1). */
    if (protocol == SCARD_PROTOCOL_T1 && atr_length > 2) {
        printf("ATR check byte: %s\n", CheckSum_WIN(atr_length - 1, atr + 1) == 0 ? "good" : "bad");
    }

    /* Each length word is the capacity of its buffer going in, so it is set before each call. */
    names_length = sizeof names;
    atr_length = sizeof atr;
    code = GetCardStatus_WIN(card, names, &names_length, &protocol, &state, atr, &atr_length);
    if (!failed("GetCardStatus_WIN", code)) {
        printf("card state: %s\n", (state & SCARD_POWERED) != 0 ? "powered" : "not powered");
    }
    failures += code != XBR_SUCCESS;

    response_length = sizeof response;
    Zarnek_Time(&start, NULL, 1);
    code = PcSc_SR_WIN(card, protocol, (XBR_DWORD)sizeof select_pse, select_pse, sizeof response,
                       &response_length, response);
    seconds = Zarnek_Time(&start, &end, 0);
    if (!failed("PcSc_SR_WIN", code)) {
        print_hex("command:", select_pse, (XBR_DWORD)sizeof select_pse);
        print_hex("response:", response, response_length);
        printf("status word: %02X %02X after %.1f ms\n", response[response_length - 2],
               response[response_length - 1], seconds * 1000.0);
    }
    failures += code != XBR_SUCCESS;

    failures += failed("CloseReader_WIN", CloseReader_WIN(card));
    return failures != 0;
}

int main(void) {
    SCARDCONTEXT context = 0;
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    XBR_DWORD count = 0, i;
    int32_t code;
    int failures = 0, card_found = 0;

    code = InitLibrary_WIN(&context);
    if (failed("InitLibrary_WIN", code)) return 1;

    code = ListReader_WIN(context, entries, states, &count);
    if (code == XBR_PCSC_NO_READER_FOUND_ERR || (code == XBR_SUCCESS && count == 0)) {
        printf("no reader\n");
    } else if (code == XBR_SUCCESS) {
        for (i = 0; i < count; ++i) {
            printf("reader %lu: %s (maker \"%s\", slot \"%s\"): %s\n", (unsigned long)i,
                   entries[i].szReader, entries[i].manufacturerID, entries[i].slotDescription,
                   entries[i].dwCardPresent ? "card" : "empty");
        }
        for (i = 0; i < count && !card_found; ++i) {
            if (!entries[i].dwCardPresent) continue;
            card_found = 1;
            printf("talking to the card in %s\n", entries[i].szReader);
            failures += talk_to_card(context, entries[i].szReader);
        }
        if (!card_found) printf("no card\n");
    } else {
        failures += failed("ListReader_WIN", code);
    }

    failures += failed("CloseLibrary_WIN", CloseLibrary_WIN(context));
    if (failures == 0) printf("done\n");
    return failures == 0 ? 0 : 1;
}
