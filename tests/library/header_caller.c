/* A caller of the library written from its header alone, compiled in every language mode
 * a caller may use. On Windows it passes DWORD words as the Windows description says. */
#if defined(XBR_WRAP_EXTERN_C) && defined(__cplusplus)
extern "C" {
#endif
#include "XbrPcScWin.h"
#if defined(XBR_WRAP_EXTERN_C) && defined(__cplusplus)
}
#endif

#ifdef _WIN32
/* word_t is the width of every length, protocol and state word passed to the library: DWORD on
   Windows, uint32_t elsewhere, so the same calls compile against either form of the header. */
typedef DWORD word_t;
#else
typedef uint32_t word_t;
#endif

int run_session(const char* reader);

int run_session(const char* reader) {
    static const uint8_t command[4] = {0x00, 0xA4, 0x03, 0x00};
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    ReaderEntry entries[XBR_MAX_READERS];
    XBR_READERSTATE states[XBR_MAX_READERS];
    word_t count = 0, protocol = 0, state = 0, atrLength = XBR_ATR_CAPACITY;
    word_t namesLength = 0, responseLength = XBR_APDU_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY];
    uint8_t response[XBR_APDU_CAPACITY];
    char names[256];
    int64_t start = 0, end = 0;
    double seconds;
    int32_t code;
    uint8_t sum;

    code = InitLibrary_WIN(&context);
    if (code != XBR_SUCCESS) return (int)code;
    code = ListReader_WIN(context, entries, states, &count);
    /* When the listing succeeds with at least one reader, the first listed name replaces the
       caller's argument; otherwise the caller's reader name is used. */
    if (code == XBR_SUCCESS && count > 0) reader = entries[0].szReader;
    code = InitReader_WIN(context, reader, &card, &protocol, &state, atr, &atrLength);
    /* The length goes in as the buffer's capacity, here 256. */
    namesLength = (word_t)sizeof names;
    code = GetCardStatus_WIN(card, names, &namesLength, &protocol, &state, atr, &atrLength);
    /* Called with 1 before the exchange and 0 after it on the same two words; seconds takes the
       second call's result. */
    Zarnek_Time(&start, &end, 1);
    code = PcSc_SR_WIN(card, protocol, (word_t)sizeof command, command, (word_t)sizeof response,
                       &responseLength, response);
    seconds = Zarnek_Time(&start, &end, 0);
    /* Restores the full capacity, since earlier calls received atrLength by pointer and may have
       changed it. */
    atrLength = XBR_ATR_CAPACITY;
    code = ResetCard_WIN(card, SCARD_UNPOWER_CARD, &protocol, &state, atr, &atrLength);
    sum = CheckSum_WIN(responseLength, response);
    code = CloseReader_WIN(card);
    code = CloseLibrary_WIN(context);
    /* The result folds together the last code, the checksum, whether any time elapsed and the
       first entry's card-present flag. */
    return (int)code + (int)sum + (seconds > 0.0 ? 1 : 0) + entries[0].dwCardPresent;
}
