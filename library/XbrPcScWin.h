/* Reader access library: a plain C interface over the platform's PC/SC service.
 *
 * The service module is loaded at run time by InitLibrary_WIN; nothing here links it.
 * Every failure comes back as a Return code (XBR_* below); the service's own codes only
 * reach the optional trace file "PcScLog.txt", which is written when that file already
 * exists in the current folder at InitLibrary_WIN and is a regular file, not a link.
 *
 * Handles and reader-state records are the platform's own PC/SC types, passed through
 * unchanged (pcsc-lite's are 8 bytes wide on 64-bit Linux). Counts, lengths, protocols
 * and state words are 32-bit at this boundary on every platform: XBR_DWORD is DWORD on
 * Windows and uint32_t elsewhere. A Linux caller passes uint32_t words, never pcsc-lite's
 * DWORD, which is unsigned long and 8 bytes wide on 64-bit Linux.
 *
 * Calling convention: WINAPI (__stdcall) on Windows, which matters on 32-bit Windows only;
 * the platform's C convention elsewhere. The nine names are exported undecorated on both
 * Windows targets, so GetProcAddress(module, "PcSc_SR_WIN") works on either.
 *
 * The header is C89 and C++98 clean and may be included inside extern "C" { }.
 *
 * Arguments: every pointer is required unless said otherwise; a NULL one makes the
 * function fail with the code given at it, with a trace line "Return <code>, <name> = NULL",
 * and nothing of the caller's is written.
 *
 * Threads: every function may be called from any thread, also while another thread is in
 * any call, InitLibrary_WIN and CloseLibrary_WIN included; one call's trace lines stay
 * together in the file, except that PcSc_SR_WIN writes its command lines before it asks
 * the card and the rest once the card has answered, so another thread's lines may come
 * between the two. The library adds no rule of its own for sharing: whether threads
 * may share a context or a connection is the service's rule (pcsc-lite allows it; on
 * Windows a context is best kept to one thread), a buffer or word must not be in two calls
 * at once, and a context that CloseLibrary_WIN released is gone for every thread. */
#ifndef XBR_PCSC_WIN_H
#define XBR_PCSC_WIN_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#include <winscard.h>
typedef SCARD_READERSTATEA XBR_READERSTATE;
typedef DWORD XBR_DWORD;
#define XBR_CALL WINAPI
#else
#include <winscard.h>
typedef SCARD_READERSTATE XBR_READERSTATE;
typedef uint32_t XBR_DWORD;
#define XBR_CALL
#endif

/* On Windows the module-definition file names the exports, so the library's own build
 * needs no attribute there; callers import. */
#if defined(XBR_BUILDING_LIBRARY)
#ifdef _WIN32
#define XBR_API
#else
#define XBR_API __attribute__((visibility("default")))
#endif
#else
#ifdef _WIN32
#define XBR_API __declspec(dllimport)
#else
#define XBR_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. 0 is success; the others each name one failure. */
#define XBR_SUCCESS 0
#define XBR_COMPORT_NUMBER_ERR 2625
#define XBR_COMPORT_INIT_ERR 2626
#define XBR_COMPORT_GET_COM_STATE_ERR 2627
#define XBR_COMPORT_SET_COM_STATE_ERR 2628
#define XBR_COMPORT_GET_COM_TIMEOUT_ERR 2629
#define XBR_COMPORT_SET_COM_TIMEOUT_ERR 2630
#define XBR_COMPORT_RECEIVE_ERR 2631
#define XBR_COMPORT_REQUEST_ERR 2632
#define XBR_COMPORT_TIMEOUT_ERR 2633
#define XBR_COMPORT_CLOSE_ERR 2634
#define ISP_ERASE_ERR 2672
#define ISP_PROGRAM_ERR 2673
#define ISP_PROTECT_ERR 2674
#define ISP_VERIFY_ERR 2675
#define ISP_RETURN_ERR 2676
#define ISP_CARD_INSERT_ERR 2677
#define ISP_FILE_ERROR 2678
#define ISP_UNKNOWN_ERR 2687
#define XBR_PCSC_GET_WINSCARD_DLL_ERR 2720
#define XBR_PCSC_SCARDESTABLISHCONTEXT_ERR 2721
#define XBR_PCSC_SCARDTRANSMIT_ERR 2729
#define XBR_PCSC_PARAMETER_ERR 2730
#define SCARD_FREE_MEMORY_ERR 2731
#define XBR_PCSC_SCARDLISTREADERS_ERR 43682
#define XBR_PCSC_NO_READER_FOUND_ERR 43683
#define XBR_PCSC_SCARDGETSTATUSCHANGE_ERR 43684
#define XBR_PCSC_SCARDRELEASECONTEXT_ERR 43685
#define XBR_PCSC_SCARDCONNECT_ERR 43686
#define XBR_PCSC_SCARDSTATUS_ERR 43687
#define XBR_PCSC_SCARDDISCONNECT_ERR 43688

/* Fixed sizes of the contract. */
#define XBR_MAX_READERS 10
#define XBR_ATR_CAPACITY 33
#define XBR_APDU_CAPACITY 288

/* One listed reader; the records lie back to back in the caller's array. */
typedef struct ReaderEntry {
    char slotDescription[128]; /* the two words after the first one */
    char manufacturerID[128];  /* the first word */
    char szReader[256];        /* the whole name, at most 255 characters */
    int32_t dwCardPresent;     /* 1 when a card is in the reader */
} ReaderEntry;

/* phContext NULL: XBR_PCSC_SCARDESTABLISHCONTEXT_ERR. */
XBR_API int32_t XBR_CALL InitLibrary_WIN(SCARDCONTEXT* phContext);
/* pcReaders NULL, or rgReaderStates NULL while rgReaderEntries is given:
 * XBR_PCSC_SCARDLISTREADERS_ERR. Both arrays NULL: the readers are only counted. */
XBR_API int32_t XBR_CALL ListReader_WIN(SCARDCONTEXT hContext, ReaderEntry* rgReaderEntries,
                                        XBR_READERSTATE* rgReaderStates, XBR_DWORD* pcReaders);
/* Every pointer may be NULL for what the caller does not want, but a buffer needs its
 * length word. A length of 0xFFFFFFFF (SCARD_AUTOALLOCATE on Windows) is refused on every
 * platform with XBR_PCSC_SCARDSTATUS_ERR: the service would allocate memory that this
 * library offers no way to free. Pass the buffer's real capacity. */
XBR_API int32_t XBR_CALL GetCardStatus_WIN(SCARDHANDLE hCard, char* mszReaderNames,
                                           XBR_DWORD* pcchReaderLen, XBR_DWORD* pdwProtocol,
                                           XBR_DWORD* pdwState, uint8_t* pbAtr,
                                           XBR_DWORD* pcbAtrLen);
XBR_API int32_t XBR_CALL CloseLibrary_WIN(SCARDCONTEXT hContext);
XBR_API int32_t XBR_CALL CloseReader_WIN(SCARDHANDLE hCard);
/* Any pointer NULL, or an ATR length of 0xFFFFFFFF: XBR_PCSC_SCARDCONNECT_ERR, no
 * connection. On failure the protocol, state and ATR length words keep the caller's values;
 * *phCard is written once the connection stands, also when the status query then fails. */
XBR_API int32_t XBR_CALL InitReader_WIN(SCARDCONTEXT hContext, const char* ReaderName,
                                        SCARDHANDLE* phCard, XBR_DWORD* pdwActiveProtocol,
                                        XBR_DWORD* pdwState, uint8_t* pbAtr, XBR_DWORD* pcbAtrLen);
/* A pointer NULL: XBR_PCSC_PARAMETER_ERR, no exchange. A response shorter than its two
 * status bytes SW1 SW2 is a failed exchange: XBR_PCSC_SCARDTRANSMIT_ERR. */
XBR_API int32_t XBR_CALL PcSc_SR_WIN(SCARDHANDLE hCard, XBR_DWORD dwProtocol,
                                     XBR_DWORD REQReqLength, const uint8_t* pbSendBuffer,
                                     XBR_DWORD dwRecvBufferSize, XBR_DWORD* pcbRecvLength,
                                     uint8_t* pbRecvBuffer);
/* pbData NULL or dwLength 0: 0, nothing read. Lengths 1 and 2 both give the XOR of the
 * first two bytes. */
XBR_API uint8_t XBR_CALL CheckSum_WIN(XBR_DWORD dwLength, const uint8_t* pbData);
/* The reading that the mode needs NULL (pliStart for mode 1, both otherwise): 0.0. */
XBR_API double XBR_CALL Zarnek_Time(int64_t* pliStart, int64_t* pliEnd, int32_t nMode);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* XBR_PCSC_WIN_H */
