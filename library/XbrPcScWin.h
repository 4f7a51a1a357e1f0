/* Reader access library: a plain C interface over the platform's PC/SC service.
 *
 * The service module is loaded at run time by InitLibrary_WIN; nothing here links it.
 * Every failure comes back as a Return code (XBR_* below); the service's own codes only
 * reach the optional trace file "PcScLog.txt", which is written when that file already
 * exists in the current folder at InitLibrary_WIN and is a regular file, not a link. Each
 * InitLibrary_WIN empties it, unless the environment variable XBR_TRACE_CONTINUE is "1"
 * then: a process that opens the library again within one run (after the service was lost,
 * say) so keeps the lines that led there in one file, emptied at its first opening only.
 *
 * Handles and reader-state records are the platform's own PC/SC types, passed through
 * unchanged (pcsc-lite's are 8 bytes wide on 64-bit Linux). Counts, lengths, protocols
 * and state words are 32-bit at this boundary on every platform: XBR_DWORD is DWORD on
 * Windows and uint32_t elsewhere. A Linux caller passes uint32_t words, never pcsc-lite's
 * DWORD, which is unsigned long and 8 bytes wide on 64-bit Linux.
 *
 * Calling convention: WINAPI (__stdcall) on Windows, which matters on 32-bit Windows only;
 * the platform's C convention elsewhere. The ten names are exported undecorated on both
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
#define XBR_PCSC_SCARDRECONNECT_ERR 43689

/* Fixed sizes of the contract. */
#define XBR_MAX_READERS 10
#define XBR_ATR_CAPACITY 33
#define XBR_APDU_CAPACITY 288

/* The environment variable that keeps one trace file for the whole process (see above). */
#define XBR_TRACE_CONTINUE_VARIABLE "XBR_TRACE_CONTINUE"

/* One listed reader; the records lie back to back in the caller's array. */
typedef struct ReaderEntry {
    char slotDescription[128]; /* the two words after the first one */
    char manufacturerID[128];  /* the first word */
    char szReader[256];        /* the whole name, at most 255 characters */
    int32_t dwCardPresent;     /* 1 when a card is in the reader */
} ReaderEntry;

/**
 * @brief Loads the PC/SC service and opens a context with it; opens the trace.
 *
 * Loads the service module (libpcsclite.so.1; WINSCARD.DLL on Windows) and resolves every
 * entry point the library uses, then establishes a context of scope SCARD_SCOPE_USER. The
 * trace file "PcScLog.txt" is opened (emptied, or continued with XBR_TRACE_CONTINUE) here
 * when it exists, see above. Calling it again without CloseLibrary_WIN loads the module
 * anew and opens a second context; the first one stays open until it is passed to
 * CloseLibrary_WIN.
 *
 * @param[out] phContext The new context, written on XBR_SUCCESS only.
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful.
 * @retval XBR_PCSC_GET_WINSCARD_DLL_ERR The module cannot be loaded, or it lacks one of
 *         the entry points. Every other export then fails with its own code until a later
 *         InitLibrary_WIN succeeds.
 * @retval XBR_PCSC_SCARDESTABLISHCONTEXT_ERR phContext is NULL (the module is loaded all
 *         the same), or the service refuses the context (pcscd not running, for one).
 */
XBR_API int32_t XBR_CALL InitLibrary_WIN(SCARDCONTEXT* phContext);

/**
 * @brief Lists the readers, at most XBR_MAX_READERS, and whether each holds a card.
 *
 * With both arrays given, each listed reader gets its ReaderEntry (the name and its split
 * into manufacturerID and slotDescription) and its reader-state record, and one status
 * query fills dwEventState and dwCardPresent. With both arrays NULL the readers are only
 * counted and the service is not asked for their state. Readers beyond XBR_MAX_READERS
 * are neither counted nor described.
 *
 * @param[in] hContext A context from InitLibrary_WIN.
 * @param[out] rgReaderEntries Array of XBR_MAX_READERS entries, or NULL to only count.
 * @param[in,out] rgReaderStates Array of XBR_MAX_READERS records, required when
 *        rgReaderEntries is given. The library writes szReader and dwCurrentState
 *        (SCARD_STATE_UNAWARE), the service writes dwEventState. On return szReader points
 *        at the szReader of the entry with the same index, so a record stays valid as long
 *        as rgReaderEntries does (a name longer than 255 characters is cut there).
 * @param[out] pcReaders The number of readers listed; 0 as soon as the arguments are
 *        accepted, the count once the list is read (also when the status query or the
 *        release of the list then fails).
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful, also when the service lists no reader at all (count 0).
 * @retval XBR_PCSC_SCARDLISTREADERS_ERR pcReaders is NULL, rgReaderEntries is given
 *         without rgReaderStates (nothing written in either case), or the service fails
 *         the listing with any code but SCARD_E_NO_READERS_AVAILABLE (also: no service
 *         loaded).
 * @retval XBR_PCSC_NO_READER_FOUND_ERR The service reports SCARD_E_NO_READERS_AVAILABLE.
 * @retval XBR_PCSC_SCARDGETSTATUSCHANGE_ERR The status query fails. The entries and the
 *         count are written, dwCardPresent is not.
 * @retval SCARD_FREE_MEMORY_ERR The service fails to release its reader list. Everything
 *         is written, as on success.
 */
XBR_API int32_t XBR_CALL ListReader_WIN(SCARDCONTEXT hContext, ReaderEntry* rgReaderEntries,
                                        XBR_READERSTATE* rgReaderStates, XBR_DWORD* pcReaders);

/**
 * @brief Reads the state of a connected card: reader name, protocol, state and ATR.
 *
 * Note the order: the protocol is the 4th argument and the state the 5th, unlike
 * SCardStatus. A card that has been removed is a state, not a failure: the service's
 * SCARD_W_REMOVED_CARD gives XBR_SUCCESS with the words the service wrote.
 *
 * @param[in] hCard A card handle from InitReader_WIN.
 * @param[out] mszReaderNames Buffer for the reader's names (a multi-string), or NULL.
 * @param[in,out] pcchReaderLen In: the capacity of mszReaderNames; out: the length the
 *        service gives. Required when mszReaderNames is given, may be NULL otherwise.
 * @param[out] pdwProtocol The active protocol (SCARD_PROTOCOL_T0 or _T1), or NULL.
 * @param[out] pdwState The card's state word (SCARD_PRESENT, SCARD_POWERED, ...), or NULL.
 * @param[out] pbAtr Buffer for the ATR, or NULL.
 * @param[in,out] pcbAtrLen In: the capacity of pbAtr; out: the ATR's length. Required
 *        when pbAtr is given, may be NULL otherwise.
 *
 * A length of 0xFFFFFFFF (SCARD_AUTOALLOCATE on Windows) is refused on every platform:
 * the service would allocate memory that this library offers no way to free. Pass the
 * buffer's real capacity. On failure the four words keep the caller's values; the buffers
 * may have been written.
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful, or the card has been removed (see above).
 * @retval XBR_PCSC_SCARDSTATUS_ERR A buffer without its length word, a length of
 *         0xFFFFFFFF (the service is not asked in these cases), or the service fails the
 *         query: an invalid handle, a buffer too small (SCARD_E_INSUFFICIENT_BUFFER), no
 *         service loaded.
 */
XBR_API int32_t XBR_CALL GetCardStatus_WIN(SCARDHANDLE hCard, char* mszReaderNames,
                                           XBR_DWORD* pcchReaderLen, XBR_DWORD* pdwProtocol,
                                           XBR_DWORD* pdwState, uint8_t* pbAtr,
                                           XBR_DWORD* pcbAtrLen);

/**
 * @brief Releases the context and closes the trace.
 *
 * The trace gets its last line "CloseLibrary_WIN Enter" and is closed whatever the
 * service answers. The module stays loaded.
 *
 * @param[in] hContext The context from InitLibrary_WIN.
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful.
 * @retval XBR_PCSC_SCARDRELEASECONTEXT_ERR The service fails to release the context (not
 *         a valid context, or no service loaded).
 */
XBR_API int32_t XBR_CALL CloseLibrary_WIN(SCARDCONTEXT hContext);

/**
 * @brief Ends a connection, leaving the card as it is (SCARD_LEAVE_CARD).
 *
 * @param[in] hCard A card handle from InitReader_WIN.
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful.
 * @retval XBR_PCSC_SCARDDISCONNECT_ERR The service fails the disconnection (not a valid
 *         handle, or no service loaded).
 */
XBR_API int32_t XBR_CALL CloseReader_WIN(SCARDHANDLE hCard);

/**
 * @brief Connects to a reader's card exclusively and reads its state and ATR.
 *
 * Connects with SCARD_SHARE_EXCLUSIVE, T=0 or T=1, then asks the card's status.
 *
 * @param[in] hContext A context from InitLibrary_WIN.
 * @param[in] ReaderName The reader's whole name, as in ReaderEntry.szReader.
 * @param[out] phCard The card handle. Written once the connection stands, also when the
 *        status query then fails: the caller ends it with CloseReader_WIN.
 * @param[out] pdwActiveProtocol The protocol agreed (SCARD_PROTOCOL_T0 or _T1).
 * @param[out] pdwState The card's state word (SCARD_PRESENT, SCARD_POWERED, ...).
 * @param[out] pbAtr Buffer for the ATR; XBR_ATR_CAPACITY bytes hold any ATR.
 * @param[in,out] pcbAtrLen In: the capacity of pbAtr; out: the ATR's length.
 *
 * Every pointer is required. On failure the protocol, state and ATR length words keep
 * the caller's values; pbAtr may have been written.
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful.
 * @retval XBR_PCSC_SCARDCONNECT_ERR A pointer is NULL or *pcbAtrLen is 0xFFFFFFFF (the
 *         service is not asked in these cases), or the service refuses the connection
 *         (the reader is in use, no card, unknown reader, no service loaded). No
 *         connection stands and *phCard keeps its value.
 * @retval XBR_PCSC_SCARDSTATUS_ERR Connected, but the status query fails, an ATR longer
 *         than *pcbAtrLen among the causes. The connection stands (see phCard).
 */
XBR_API int32_t XBR_CALL InitReader_WIN(SCARDCONTEXT hContext, const char* ReaderName,
                                        SCARDHANDLE* phCard, XBR_DWORD* pdwActiveProtocol,
                                        XBR_DWORD* pdwState, uint8_t* pbAtr, XBR_DWORD* pcbAtrLen);

/**
 * @brief Resets the card of a connection, warm or cold, and reads its new ATR.
 *
 * Reconnects the handle with the disposition given, keeping what InitReader_WIN asked for
 * (SCARD_SHARE_EXCLUSIVE, T=0 or T=1), then asks the card's status for the ATR the card
 * gave after the reset. The handle stays the same; the protocol may change with the ATR.
 *
 * @param[in] hCard A card handle from InitReader_WIN.
 * @param[in] dwInitialization SCARD_RESET_CARD (1) for a warm reset, SCARD_UNPOWER_CARD (2)
 *        for a cold one (the card is powered down and up again); any other value is refused.
 * @param[out] pdwActiveProtocol The protocol agreed after the reset (SCARD_PROTOCOL_T0 or
 *        _T1): pass it to PcSc_SR_WIN from here on.
 * @param[out] pdwState The card's state word (SCARD_PRESENT, SCARD_POWERED, ...).
 * @param[out] pbAtr Buffer for the new ATR; XBR_ATR_CAPACITY bytes hold any ATR.
 * @param[in,out] pcbAtrLen In: the capacity of pbAtr; out: the ATR's length.
 *
 * Every pointer is required. On failure the protocol, state and ATR length words keep
 * the caller's values; pbAtr may have been written.
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful.
 * @retval XBR_PCSC_PARAMETER_ERR A pointer is NULL, dwInitialization is neither
 *         SCARD_RESET_CARD nor SCARD_UNPOWER_CARD, or *pcbAtrLen is 0xFFFFFFFF. The card is
 *         not touched.
 * @retval XBR_PCSC_SCARDRECONNECT_ERR The service fails the reset: a handle that is not
 *         valid (never given, or ended by CloseReader_WIN), a card that has been removed or
 *         does not answer, no service loaded. Whether the handle is still of use then is
 *         the service's word: GetCardStatus_WIN tells.
 * @retval XBR_PCSC_SCARDSTATUS_ERR The card was reset, but the status query fails, an ATR
 *         longer than *pcbAtrLen among the causes. The connection stands.
 */
XBR_API int32_t XBR_CALL ResetCard_WIN(SCARDHANDLE hCard, XBR_DWORD dwInitialization,
                                       XBR_DWORD* pdwActiveProtocol, XBR_DWORD* pdwState,
                                       uint8_t* pbAtr, XBR_DWORD* pcbAtrLen);

/**
 * @brief Sends one command to the card and receives its response.
 *
 * The call waits for the card's answer as long as the service does; the library sets no
 * time limit of its own. The trace gets the command before the card is asked and the
 * response once it has answered.
 *
 * @param[in] hCard A card handle from InitReader_WIN.
 * @param[in] dwProtocol SCARD_PROTOCOL_T0 (1) or SCARD_PROTOCOL_T1 (2), as InitReader_WIN
 *        gave it; any other value is refused.
 * @param[in] REQReqLength The length of the command in bytes.
 * @param[in] pbSendBuffer The command (header and data).
 * @param[in] dwRecvBufferSize NOT READ. The capacity of the response buffer is taken from
 *        *pcbRecvLength alone, whatever this argument says.
 * @param[in,out] pcbRecvLength In: the capacity of pbRecvBuffer in bytes, which the
 *        caller MUST set before every call (a word left at the previous response's length
 *        makes a longer response fail; one larger than the buffer lets the service write
 *        beyond it). Out: the response's length, SW1 SW2 included. After a failed
 *        exchange it holds what the service left in it (the length it needed, for one);
 *        after XBR_PCSC_PARAMETER_ERR it is unchanged.
 * @param[out] pbRecvBuffer Buffer for the response, of *pcbRecvLength bytes;
 *        XBR_APDU_CAPACITY bytes hold any response.
 *
 * @return Return code.
 * @retval XBR_SUCCESS Successful: the response has at least its two status bytes.
 * @retval XBR_PCSC_PARAMETER_ERR A pointer is NULL, or dwProtocol is neither T=0 nor T=1.
 *         Nothing is sent.
 * @retval XBR_PCSC_SCARDTRANSMIT_ERR The service fails the exchange (a response longer
 *         than *pcbRecvLength among the causes: SCARD_E_INSUFFICIENT_BUFFER), the response
 *         is shorter than its two status bytes SW1 SW2 (a card that left in the middle of
 *         the command), or the service reports more bytes than the capacity.
 */
XBR_API int32_t XBR_CALL PcSc_SR_WIN(SCARDHANDLE hCard, XBR_DWORD dwProtocol,
                                     XBR_DWORD REQReqLength, const uint8_t* pbSendBuffer,
                                     XBR_DWORD dwRecvBufferSize, XBR_DWORD* pcbRecvLength,
                                     uint8_t* pbRecvBuffer);

/**
 * @brief The XOR of a block of bytes.
 *
 * The first two bytes are always combined, so a length of 1 reads two bytes: lengths 1
 * and 2 both give pbData[0] ^ pbData[1].
 *
 * @param[in] dwLength The number of bytes; 0 reads nothing.
 * @param[in] pbData The block, at least max(dwLength, 2) bytes when dwLength is not 0.
 *
 * @return The XOR; 0 when pbData is NULL or dwLength is 0. No Return code.
 */
XBR_API uint8_t XBR_CALL CheckSum_WIN(XBR_DWORD dwLength, const uint8_t* pbData);

/**
 * @brief A stopwatch on the platform's monotonic counter.
 *
 * Mode 1 starts it: the counter is written to *pliStart and 0.0 returned. Any other mode
 * stops it: the counter is written to *pliEnd and the seconds since *pliStart returned.
 * The counter's unit is the platform's (nanoseconds on Linux, the performance counter's
 * ticks on Windows); only the difference in seconds means the same everywhere.
 *
 * @param[in,out] pliStart Out in mode 1, in otherwise.
 * @param[out] pliEnd Written when stopping; not used in mode 1 and may then be NULL.
 * @param[in] nMode 1 to start, anything else to stop.
 *
 * @return Seconds elapsed when stopping, 0.0 when starting. 0.0 as well when a counter
 *         the mode needs is NULL (nothing written) or the clock cannot be read. No Return
 *         code.
 */
XBR_API double XBR_CALL Zarnek_Time(int64_t* pliStart, int64_t* pliEnd, int32_t nMode);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* XBR_PCSC_WIN_H */
