/* An outside program whose card falls silent: it powers up the card of READER, exchanges
 * COUNT commands with it and then waits in one more exchange, which never ends on a mute
 * card. Its test kills it there. Exit status 1 when an exchange it expects fails, 3 when
 * the last one returns. */
#include <stdio.h>
#include <stdlib.h>

#include "XbrPcScWin.h"

static int32_t exchange(SCARDHANDLE card, uint32_t protocol, const uint8_t* command,
                        uint32_t length) {
    uint8_t response[XBR_APDU_CAPACITY];
    uint32_t response_length = sizeof response;
    return PcSc_SR_WIN(card, protocol, length, command, sizeof response, &response_length,
                       response);
}

int main(int argc, char** argv) {
    static const uint8_t select_pf[] = {0x00, 0xA4, 0x03, 0x00};
    static const uint8_t read_record[] = {0x00, 0xB2, 0x01, 0x04, 0x40};
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    uint32_t protocol = 0, state = 0, atr_length = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    int count, i;

    if (argc != 3) {
        fprintf(stderr, "usage: %s READER COUNT\n", argv[0]);
        return 2;
    }
    count = atoi(argv[2]);
    if (InitLibrary_WIN(&context) != XBR_SUCCESS ||
        InitReader_WIN(context, argv[1], &card, &protocol, &state, atr, &atr_length) !=
            XBR_SUCCESS) {
        fprintf(stderr, "no card to talk to\n");
        return 1;
    }
    for (i = 0; i < count; ++i) {
        if (exchange(card, protocol, select_pf, sizeof select_pf) != XBR_SUCCESS) {
            fprintf(stderr, "exchange %d failed\n", i + 1);
            return 1;
        }
    }
    exchange(card, protocol, read_record, sizeof read_record);
    fprintf(stderr, "the exchange with the mute card returned\n");
    return 3;
}
