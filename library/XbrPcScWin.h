/* Reader access library: a plain C interface over the platform's PC/SC service.
 *
 * The service module is loaded at run time by InitLibrary_WIN; nothing here links it.
 * Every failure comes back as a Return code (XBR_* below); the service's own codes only
 * reach the optional trace file "PcScLog.txt", which is written when that file already
 * exists in the current folder at InitLibrary_WIN.
 *
 * Handles and reader-state records are the platform's own PC/SC types, passed through
 * unchanged (pcsc-lite's are 8 bytes wide on 64-bit Linux). Counts, lengths, protocols
 * and state words are 32-bit at this boundary on every platform. */
#ifndef XBR_PCSC_WIN_H
#define XBR_PCSC_WIN_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#include <winscard.h>
typedef SCARD_READERSTATEA XBR_READERSTATE;
#define XBR_CALL WINAPI
#else
#include <winscard.h>
typedef SCARD_READERSTATE XBR_READERSTATE;
#define XBR_CALL
#endif

#if defined(XBR_BUILDING_LIBRARY)
#ifdef _WIN32
#define XBR_API __declspec(dllexport)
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

XBR_API int32_t XBR_CALL InitLibrary_WIN(SCARDCONTEXT* phContext);
XBR_API int32_t XBR_CALL ListReader_WIN(SCARDCONTEXT hContext, ReaderEntry* rgReaderEntries,
                                        XBR_READERSTATE* rgReaderStates, uint32_t* pcReaders);
XBR_API int32_t XBR_CALL GetCardStatus_WIN(SCARDHANDLE hCard, char* mszReaderNames,
                                           uint32_t* pcchReaderLen, uint32_t* pdwProtocol,
                                           uint32_t* pdwState, uint8_t* pbAtr, uint32_t* pcbAtrLen);
XBR_API int32_t XBR_CALL CloseLibrary_WIN(SCARDCONTEXT hContext);
XBR_API int32_t XBR_CALL CloseReader_WIN(SCARDHANDLE hCard);
XBR_API int32_t XBR_CALL InitReader_WIN(SCARDCONTEXT hContext, const char* ReaderName,
                                        SCARDHANDLE* phCard, uint32_t* pdwActiveProtocol,
                                        uint32_t* pdwState, uint8_t* pbAtr, uint32_t* pcbAtrLen);
XBR_API int32_t XBR_CALL PcSc_SR_WIN(SCARDHANDLE hCard, uint32_t dwProtocol, uint32_t REQReqLength,
                                     const uint8_t* pbSendBuffer, uint32_t dwRecvBufferSize,
                                     uint32_t* pcbRecvLength, uint8_t* pbRecvBuffer);
XBR_API uint8_t XBR_CALL CheckSum_WIN(uint32_t dwLength, const uint8_t* pbData);
XBR_API double XBR_CALL Zarnek_Time(int64_t* pliStart, int64_t* pliEnd, int32_t nMode);

#ifdef __cplusplus
} /* extern "C" */

#include <array>
#include <cstddef>
#include <string_view>

namespace xbr {

struct ReturnCodeEntry {
    int32_t value;
    const char* name;
};

/* The one table of names that the library's trace lines and the utility's messages share. */
inline constexpr std::array<ReturnCodeEntry, 31> kReturnCodeNames{{
    {XBR_SUCCESS, "XBR_SUCCESS"},
    {XBR_COMPORT_NUMBER_ERR, "XBR_COMPORT_NUMBER_ERR"},
    {XBR_COMPORT_INIT_ERR, "XBR_COMPORT_INIT_ERR"},
    {XBR_COMPORT_GET_COM_STATE_ERR, "XBR_COMPORT_GET_COM_STATE_ERR"},
    {XBR_COMPORT_SET_COM_STATE_ERR, "XBR_COMPORT_SET_COM_STATE_ERR"},
    {XBR_COMPORT_GET_COM_TIMEOUT_ERR, "XBR_COMPORT_GET_COM_TIMEOUT_ERR"},
    {XBR_COMPORT_SET_COM_TIMEOUT_ERR, "XBR_COMPORT_SET_COM_TIMEOUT_ERR"},
    {XBR_COMPORT_RECEIVE_ERR, "XBR_COMPORT_RECEIVE_ERR"},
    {XBR_COMPORT_REQUEST_ERR, "XBR_COMPORT_REQUEST_ERR"},
    {XBR_COMPORT_TIMEOUT_ERR, "XBR_COMPORT_TIMEOUT_ERR"},
    {XBR_COMPORT_CLOSE_ERR, "XBR_COMPORT_CLOSE_ERR"},
    {ISP_ERASE_ERR, "ISP_ERASE_ERR"},
    {ISP_PROGRAM_ERR, "ISP_PROGRAM_ERR"},
    {ISP_PROTECT_ERR, "ISP_PROTECT_ERR"},
    {ISP_VERIFY_ERR, "ISP_VERIFY_ERR"},
    {ISP_RETURN_ERR, "ISP_RETURN_ERR"},
    {ISP_CARD_INSERT_ERR, "ISP_CARD_INSERT_ERR"},
    {ISP_FILE_ERROR, "ISP_FILE_ERROR"},
    {ISP_UNKNOWN_ERR, "ISP_UNKNOWN_ERR"},
    {XBR_PCSC_GET_WINSCARD_DLL_ERR, "XBR_PCSC_GET_WINSCARD_DLL_ERR"},
    {XBR_PCSC_SCARDESTABLISHCONTEXT_ERR, "XBR_PCSC_SCARDESTABLISHCONTEXT_ERR"},
    {XBR_PCSC_SCARDTRANSMIT_ERR, "XBR_PCSC_SCARDTRANSMIT_ERR"},
    {XBR_PCSC_PARAMETER_ERR, "XBR_PCSC_PARAMETER_ERR"},
    {SCARD_FREE_MEMORY_ERR, "SCARD_FREE_MEMORY_ERR"},
    {XBR_PCSC_SCARDLISTREADERS_ERR, "XBR_PCSC_SCARDLISTREADERS_ERR"},
    {XBR_PCSC_NO_READER_FOUND_ERR, "XBR_PCSC_NO_READER_FOUND_ERR"},
    {XBR_PCSC_SCARDGETSTATUSCHANGE_ERR, "XBR_PCSC_SCARDGETSTATUSCHANGE_ERR"},
    {XBR_PCSC_SCARDRELEASECONTEXT_ERR, "XBR_PCSC_SCARDRELEASECONTEXT_ERR"},
    {XBR_PCSC_SCARDCONNECT_ERR, "XBR_PCSC_SCARDCONNECT_ERR"},
    {XBR_PCSC_SCARDSTATUS_ERR, "XBR_PCSC_SCARDSTATUS_ERR"},
    {XBR_PCSC_SCARDDISCONNECT_ERR, "XBR_PCSC_SCARDDISCONNECT_ERR"},
}};

inline constexpr const char* kUnknownReturnCodeName = "ISP_UNKNOWN_ERR";

/* A VERIFY command (INS 20) carries the PIN from its sixth byte on; wherever commands are
 * traced, those bytes are written as "** " so that the PIN never reaches a trace. */
constexpr bool IsMaskedByte(const uint8_t* command, size_t length, size_t index) {
    return length > 5 && command[1] == 0x20 && index >= 5;
}

/* The name of a Return code; any value outside the table is "ISP_UNKNOWN_ERR". */
constexpr const char* ReturnCodeName(int32_t code) {
    for (const auto& row : kReturnCodeNames) {
        if (row.value == code) return row.name;
    }
    return kUnknownReturnCodeName;
}

}  // namespace xbr
#endif /* __cplusplus */

#endif /* XBR_PCSC_WIN_H */
