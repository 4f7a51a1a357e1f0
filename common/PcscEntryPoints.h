/* The PC/SC service's entry points that this project calls, written down once: the library
 * resolves them by name into its table, and the service doubles of the tests and of the
 * fuzzers define them. A name that one of them misses or gets wrong is a build error
 * (the library checks each row against the service's own header), not a module that the
 * library refuses at run time.
 *
 * XBR_PCSC_ENTRY_POINTS(ENTRY) expands ENTRY(name, exported, result, (parameters)) once
 * per entry point:
 *   name        the function as the platform's header spells it without A or W, for
 *               naming what belongs to it;
 *   exported    the name the module exports: pcsc-lite exports every function under its
 *               plain name, Windows exports the ones that take or give text as name##A
 *               (the ANSI flavour; the library never calls the W ones). Stringify it with
 *               XBR_PCSC_STRING, which expands it first;
 *   result      the return type;
 *   (parameters) the parameter list, parentheses included, in the ANSI flavour.
 *
 * XBR_PCSC_PROTOCOL_BLOCKS(BLOCK) expands BLOCK(name, protocol) once per exported
 * protocol control block (the data the module exports besides its functions). */
#ifndef XBR_PCSC_ENTRY_POINTS_H
#define XBR_PCSC_ENTRY_POINTS_H

#ifdef _WIN32
#include <windows.h>
#endif
#include <winscard.h>

#ifdef _WIN32
#define XBR_PCSC_CALL WINAPI
#define XBR_PCSC_ANSI(name) name##A
typedef SCARD_READERSTATEA XBR_PCSC_READERSTATE;
#else
#define XBR_PCSC_CALL
#define XBR_PCSC_ANSI(name) name
typedef SCARD_READERSTATE XBR_PCSC_READERSTATE;
#endif

#define XBR_PCSC_STRING_(text) #text
#define XBR_PCSC_STRING(text) XBR_PCSC_STRING_(text)

/* clang-format off */
#define XBR_PCSC_ENTRY_POINTS(ENTRY)                                                          \
    ENTRY(SCardEstablishContext, SCardEstablishContext, LONG,                                 \
          (DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2, LPSCARDCONTEXT phContext))\
    ENTRY(SCardReleaseContext, SCardReleaseContext, LONG, (SCARDCONTEXT hContext))            \
    ENTRY(SCardListReaders, XBR_PCSC_ANSI(SCardListReaders), LONG,                            \
          (SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders))   \
    ENTRY(SCardFreeMemory, SCardFreeMemory, LONG, (SCARDCONTEXT hContext, LPCVOID pvMem))     \
    ENTRY(SCardGetStatusChange, XBR_PCSC_ANSI(SCardGetStatusChange), LONG,                    \
          (SCARDCONTEXT hContext, DWORD dwTimeout, XBR_PCSC_READERSTATE* rgReaderStates,      \
           DWORD cReaders))                                                                   \
    ENTRY(SCardConnect, XBR_PCSC_ANSI(SCardConnect), LONG,                                    \
          (SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode,                         \
           DWORD dwPreferredProtocols, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol))      \
    ENTRY(SCardStatus, XBR_PCSC_ANSI(SCardStatus), LONG,                                      \
          (SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,    \
           LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen))                             \
    ENTRY(SCardDisconnect, SCardDisconnect, LONG, (SCARDHANDLE hCard, DWORD dwDisposition))   \
    ENTRY(SCardReconnect, SCardReconnect, LONG,                                               \
          (SCARDHANDLE hCard, DWORD dwShareMode, DWORD dwPreferredProtocols,                  \
           DWORD dwInitialization, LPDWORD pdwActiveProtocol))                                \
    ENTRY(SCardTransmit, SCardTransmit, LONG,                                                 \
          (SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer,       \
           DWORD cbSendLength, SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer,             \
           LPDWORD pcbRecvLength))

#define XBR_PCSC_PROTOCOL_BLOCKS(BLOCK)                                                       \
    BLOCK(g_rgSCardT0Pci, SCARD_PROTOCOL_T0)                                                  \
    BLOCK(g_rgSCardT1Pci, SCARD_PROTOCOL_T1)                                                  \
    BLOCK(g_rgSCardRawPci, SCARD_PROTOCOL_RAW)
/* clang-format on */

#endif /* XBR_PCSC_ENTRY_POINTS_H */
