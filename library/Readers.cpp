// Opening and closing the service, listing readers, connecting, resetting and disconnecting.
#include <cstring>

#include "DwordBridge.h"
#include "ReaderNames.h"
#include "ServiceBinding.h"
#include "TraceFile.h"
#include "XbrPcScWin.h"
#include "XbrReturnCodeNames.h"

using xbr::DwordBridge;
using xbr::ReturnCodeName;
using xbr::Service;
using xbr::ServiceTable;
using xbr::TraceCode;
namespace trace = xbr::trace;

namespace {

// Writes the library's own code by name, then the service's raw result as the 32-bit hex word that
// TraceCode gives, so the trace keeps both.
void TraceFailure(trace::Lines& lines, int32_t code, LONG rv) {
    lines.Line("Return %s lReturn = %Xh\r\n", ReturnCodeName(code), TraceCode(rv));
}

// Records which length word carried the auto-allocate value; every caller that uses it refuses the
// call before reaching the service.
void TraceAutoAllocate(trace::Lines& lines, int32_t code, const char* argument) {
    lines.Line("Return %s, %s = SCARD_AUTOALLOCATE\r\n", ReturnCodeName(code), argument);
}

// The reader list that the service allocated, released exactly once.
class ServiceReaderList {
  public:
    // Holds the table by reference: in ListReader_WIN the table is a local declared before this
    // object, so it outlives the destructor's call.
    ServiceReaderList(const ServiceTable& service, SCARDCONTEXT context)
        : service_(service), context_(context) {}
    // Frees only a list that Release has not already given back, so an early return from
    // ListReader_WIN (for instance a failed status query) still returns the list exactly once.
    ~ServiceReaderList() {
        if (list_ != nullptr) service_.SCardFreeMemory(context_, list_);
    }
    ServiceReaderList(const ServiceReaderList&) = delete;
    ServiceReaderList& operator=(const ServiceReaderList&) = delete;

    // With the length set to SCARD_AUTOALLOCATE the service stores a pointer to its own allocation
    // through the buffer argument, which is why list_'s address goes in as the buffer. The length
    // it writes back is not kept: the list is walked by its NUL terminators instead.
    LONG Fetch() {
        DWORD length = SCARD_AUTOALLOCATE;
        return service_.SCardListReaders(context_, nullptr, reinterpret_cast<LPSTR>(&list_),
                                         &length);
    }
    const char* Names() const { return list_; }
    // Gives the service's result back so ListReader_WIN can report a failed free; list_ is cleared
    // whatever that result, so the destructor never frees a second time.
    LONG Release() {
        const LONG rv = service_.SCardFreeMemory(context_, list_);
        list_ = nullptr;
        return rv;
    }

  private:
    const ServiceTable& service_;
    SCARDCONTEXT context_;
    // Null until Fetch succeeds and again after Release; Names() hands out this pointer, valid
    // only while it is held here.
    char* list_ = nullptr;
};

// The card's state and ATR, read into the caller's words once a connection stands (made
// or reset): the caller's words change only when the read succeeds.
LONG ReadConnectedCard(const ServiceTable& service, SCARDHANDLE card, XBR_DWORD* pdwState,
                       uint8_t* pbAtr, XBR_DWORD* pcbAtrLen) {
    // The reader name is requested only into this local buffer and then dropped; the caller gets
    // only the state and the ATR.
    char readerName[200] = {};
    DWORD readerNameLength = sizeof readerName;
    // The protocol from the connect or reconnect call is the one reported, so the value
    // SCardStatus gives is ignored.
    DWORD protocolUnused = 0;
    DwordBridge state(pdwState);
    // Starts from the caller's word, so the service sees the caller's ATR capacity, widened to the
    // platform DWORD.
    DwordBridge atrLength(pcbAtrLen);
    const LONG rv = service.SCardStatus(card, readerName, &readerNameLength, state.get(),
                                        &protocolUnused, pbAtr, atrLength.get());
    // Without the Commit calls below, the caller's state and length words keep their old values on
    // failure.
    if (rv != SCARD_S_SUCCESS) return rv;
    state.Commit();
    atrLength.Commit();
    return rv;
}

}  // namespace

extern "C" {

// Opens the trace before loading the service, so a failed load is already traced. The context
// reaches the caller only after SCardEstablishContext succeeds.
XBR_API int32_t XBR_CALL InitLibrary_WIN(SCARDCONTEXT* phContext) {
    trace::Open();
    trace::Lines lines;
    if (!xbr::LoadService()) {
        lines.Line("Return %s\r\n", ReturnCodeName(XBR_PCSC_GET_WINSCARD_DLL_ERR));
        return XBR_PCSC_GET_WINSCARD_DLL_ERR;
    }
    lines.Line("LoadLibrary WINSCARD.DLL Success\r\n");
    // Checked only after the service is loaded, so a null context pointer is reported with the
    // establish-context code, not the load code.
    if (phContext == nullptr) {
        lines.NullArgument(XBR_PCSC_SCARDESTABLISHCONTEXT_ERR, "phContext");
        return XBR_PCSC_SCARDESTABLISHCONTEXT_ERR;
    }
    SCARDCONTEXT context = 0;
    const LONG rv = Service().SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(lines, XBR_PCSC_SCARDESTABLISHCONTEXT_ERR, rv);
        return XBR_PCSC_SCARDESTABLISHCONTEXT_ERR;
    }
    *phContext = context;
    lines.Line("Xbr_SCardEstablishContext Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    return XBR_SUCCESS;
}

// The inner scope ends the Lines object before trace::Close runs. The release result is returned
// but not traced, because the trace is closed by then.
XBR_API int32_t XBR_CALL CloseLibrary_WIN(SCARDCONTEXT hContext) {
    {
        trace::Lines lines;
        lines.Line("CloseLibrary_WIN Enter\r\n");
    }
    trace::Close();
    if (Service().SCardReleaseContext(hContext) != SCARD_S_SUCCESS) {
        return XBR_PCSC_SCARDRELEASECONTEXT_ERR;
    }
    return XBR_SUCCESS;
}

// With rgReaderEntries null the call only counts readers, and rgReaderStates may then be null as
// well. *pcReaders is zeroed before the service is asked, so any failure reports no readers.
XBR_API int32_t XBR_CALL ListReader_WIN(SCARDCONTEXT hContext, ReaderEntry* rgReaderEntries,
                                        XBR_READERSTATE* rgReaderStates, XBR_DWORD* pcReaders) {
    const ServiceTable service = Service();
    trace::Lines lines;
    lines.Line("ListReader_WIN Enter\r\n");
    if (pcReaders == nullptr || (rgReaderEntries != nullptr && rgReaderStates == nullptr)) {
        lines.NullArgument(XBR_PCSC_SCARDLISTREADERS_ERR,
                           pcReaders == nullptr ? "pcReaders" : "rgReaderStates");
        return XBR_PCSC_SCARDLISTREADERS_ERR;
    }
    *pcReaders = 0;

    ServiceReaderList list(service, hContext);
    const LONG rv = list.Fetch();
    if (rv != SCARD_S_SUCCESS) {
        // Only the no-readers result gets its own code; every other failure maps to the
        // list-readers code and is not traced.
        return rv == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE)
                   ? XBR_PCSC_NO_READER_FOUND_ERR
                   : XBR_PCSC_SCARDLISTREADERS_ERR;
    }

    const bool tracing = lines.Tracing();
    uint32_t count = 0;
    // Walks a multi-string, e.g. "A\0BB\0\0": "A" moves the pointer by 2, "BB" by 3, and the empty
    // name ends the walk with count 2. The null test covers a success that left no list, and the
    // cap keeps count within XBR_MAX_READERS.
    for (const char* name = list.Names();
         name != nullptr && *name != '\0' && count < XBR_MAX_READERS;
         name += std::strlen(name) + 1, ++count) {
        // In counting mode the increment in the loop header still counts the name.
        if (rgReaderEntries == nullptr) continue;
        ReaderEntry& entry = rgReaderEntries[count];
        xbr::SplitReaderName(name, entry);
        // The service's own name for the query below: the entry's copy may be cut short.
        rgReaderStates[count].szReader = name;
        rgReaderStates[count].dwCurrentState = SCARD_STATE_UNAWARE;
        // Without tracing, the escaped copies of the fields are never built.
        if (!tracing) continue;
        const int n = static_cast<int>(count);
        lines.Line("%d manufacturerID = %s\r\n", n,
                   trace::EscapedName(entry.manufacturerID).c_str());
        lines.Line("%d slotDescription = %s\r\n", n,
                   trace::EscapedName(entry.slotDescription).c_str());
        lines.Line("%d szReader = %s\r\n", n, trace::EscapedName(entry.szReader).c_str());
    }
    *pcReaders = count;

    // Without entries nothing was prepared for the status query: the caller only counts.
    if (count > 0 && rgReaderEntries != nullptr) {
        // Asks for every listed reader at once with no timeout.
        const LONG queried =
            service.SCardGetStatusChange(hContext, INFINITE, rgReaderStates, count);
        // The service's list is released before the caller reads the records: from here on
        // they name their readers through the entries.
        for (uint32_t j = 0; j < count; ++j)
            rgReaderStates[j].szReader = rgReaderEntries[j].szReader;
        // A failed query returns only after the names have been repointed, so the destructor can
        // then free the list without leaving records that point into it.
        if (queried != SCARD_S_SUCCESS) return XBR_PCSC_SCARDGETSTATUSCHANGE_ERR;
        for (uint32_t j = 0; j < count; ++j) {
            const XBR_READERSTATE& state = rgReaderStates[j];
            if (tracing) {
                lines.Line("%s dwEventState = %X, dwCurrentState = %X\r\n",
                           trace::EscapedName(rgReaderEntries[j].szReader).c_str(),
                           static_cast<unsigned>(state.dwEventState),
                           static_cast<unsigned>(state.dwCurrentState));
            }
            // Keeps only whether the card is present, as 1 or 0; the full event state stays in the
            // record.
            rgReaderEntries[j].dwCardPresent = (state.dwEventState & SCARD_STATE_PRESENT) ? 1 : 0;
        }
    }

    // The entries are already filled when freeing fails, yet the call reports
    // SCARD_FREE_MEMORY_ERR.
    if (list.Release() != SCARD_S_SUCCESS) return SCARD_FREE_MEMORY_ERR;
    return XBR_SUCCESS;
}

// Every pointer is required. A success leaves the card connected exclusively, with the agreed
// protocol and its state and ATR in the caller's words.
XBR_API int32_t XBR_CALL InitReader_WIN(SCARDCONTEXT hContext, const char* ReaderName,
                                        SCARDHANDLE* phCard, XBR_DWORD* pdwActiveProtocol,
                                        XBR_DWORD* pdwState, uint8_t* pbAtr, XBR_DWORD* pcbAtrLen) {
    const ServiceTable service = Service();
    trace::Lines lines;
    if (lines.Tracing()) {
        lines.Line("InitReader_WIN Enter, ReaderName = %s\r\n",
                   ReaderName != nullptr ? trace::EscapedName(ReaderName).c_str() : "NULL");
    }
    // The chain names the first null argument in parameter order, and only that one is traced.
    const char* missing = ReaderName == nullptr          ? "ReaderName"
                          : phCard == nullptr            ? "phCard"
                          : pdwActiveProtocol == nullptr ? "pdwActiveProtocol"
                          : pdwState == nullptr          ? "pdwState"
                          : pbAtr == nullptr             ? "pbAtr"
                          : pcbAtrLen == nullptr         ? "pcbAtrLen"
                                                         : nullptr;
    if (missing != nullptr) {
        lines.NullArgument(XBR_PCSC_SCARDCONNECT_ERR, missing);
        return XBR_PCSC_SCARDCONNECT_ERR;
    }
    if (xbr::IsAutoAllocate(pcbAtrLen)) {
        TraceAutoAllocate(lines, XBR_PCSC_SCARDCONNECT_ERR, "pcbAtrLen");
        return XBR_PCSC_SCARDCONNECT_ERR;
    }

    // The service's outputs land in our own words first: what it writes on a failure never
    // reaches the caller.
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    // The exclusive share with T0 or T1 is the same pair ResetCard_WIN passes when it reconnects.
    LONG rv = service.SCardConnect(hContext, ReaderName, SCARD_SHARE_EXCLUSIVE,
                                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(lines, XBR_PCSC_SCARDCONNECT_ERR, rv);
        return XBR_PCSC_SCARDCONNECT_ERR;
    }
    // The connection stands: the caller needs its handle to end it, whatever follows.
    *phCard = card;

    // The handle has already been handed over, so if this read fails the connection stays open and
    // the caller must still end it with CloseReader_WIN.
    rv = ReadConnectedCard(service, card, pdwState, pbAtr, pcbAtrLen);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(lines, XBR_PCSC_SCARDSTATUS_ERR, rv);
        return XBR_PCSC_SCARDSTATUS_ERR;
    }
    *pdwActiveProtocol = static_cast<XBR_DWORD>(protocol);
    lines.Line("Xbr_SCardStatus Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    return XBR_SUCCESS;
}

// Every output is optional: a null word becomes a null pointer for the service through
// DwordBridge::get, and a buffer needs its length word.
XBR_API int32_t XBR_CALL GetCardStatus_WIN(SCARDHANDLE hCard, char* mszReaderNames,
                                           XBR_DWORD* pcchReaderLen, XBR_DWORD* pdwProtocol,
                                           XBR_DWORD* pdwState, uint8_t* pbAtr,
                                           XBR_DWORD* pcbAtrLen) {
    const ServiceTable service = Service();
    trace::Lines lines;
    lines.Line("GetCardStatus_WIN Enter\r\n");
    // A buffer without its length word would leave its size to the service's guess.
    if (mszReaderNames != nullptr && pcchReaderLen == nullptr) {
        lines.NullArgument(XBR_PCSC_SCARDSTATUS_ERR, "pcchReaderLen");
        return XBR_PCSC_SCARDSTATUS_ERR;
    }
    if (pbAtr != nullptr && pcbAtrLen == nullptr) {
        lines.NullArgument(XBR_PCSC_SCARDSTATUS_ERR, "pcbAtrLen");
        return XBR_PCSC_SCARDSTATUS_ERR;
    }
    if (xbr::IsAutoAllocate(pcchReaderLen) || xbr::IsAutoAllocate(pcbAtrLen)) {
        TraceAutoAllocate(lines, XBR_PCSC_SCARDSTATUS_ERR,
                          xbr::IsAutoAllocate(pcchReaderLen) ? "pcchReaderLen" : "pcbAtrLen");
        return XBR_PCSC_SCARDSTATUS_ERR;
    }

    DwordBridge readerLength(pcchReaderLen);
    DwordBridge protocol(pdwProtocol);
    DwordBridge state(pdwState);
    DwordBridge atrLength(pcbAtrLen);
    const LONG rv = service.SCardStatus(hCard, mszReaderNames, readerLength.get(), state.get(),
                                        protocol.get(), pbAtr, atrLength.get());
    // SCARD_W_REMOVED_CARD takes the success path: the words are committed and the call returns
    // XBR_SUCCESS.
    if (rv != SCARD_S_SUCCESS && rv != static_cast<LONG>(SCARD_W_REMOVED_CARD)) {
        TraceFailure(lines, XBR_PCSC_SCARDSTATUS_ERR, rv);
        return XBR_PCSC_SCARDSTATUS_ERR;
    }
    // All four words are written back together, only on success or on a removed card.
    for (DwordBridge* word : {&readerLength, &protocol, &state, &atrLength}) word->Commit();
    if (rv == SCARD_S_SUCCESS) {
        lines.Line("GetCardStatus_WIN Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    } else {
        // A card that has been pulled out is a state to report, not a failure.
        lines.Line("SCardStatus Return SCARD_W_REMOVED_CARD\r\n");
    }
    return XBR_SUCCESS;
}

// Only a real reset or an unpower is accepted, and the new protocol, state and ATR come back as
// they do from InitReader_WIN.
XBR_API int32_t XBR_CALL ResetCard_WIN(SCARDHANDLE hCard, XBR_DWORD dwInitialization,
                                       XBR_DWORD* pdwActiveProtocol, XBR_DWORD* pdwState,
                                       uint8_t* pbAtr, XBR_DWORD* pcbAtrLen) {
    const ServiceTable service = Service();
    trace::Lines lines;
    lines.Line("ResetCard_WIN Enter, dwInitialization = %u\r\n",
               static_cast<unsigned>(dwInitialization));
    const char* missing = pdwActiveProtocol == nullptr ? "pdwActiveProtocol"
                          : pdwState == nullptr        ? "pdwState"
                          : pbAtr == nullptr           ? "pbAtr"
                          : pcbAtrLen == nullptr       ? "pcbAtrLen"
                                                       : nullptr;
    if (missing != nullptr) {
        lines.NullArgument(XBR_PCSC_PARAMETER_ERR, missing);
        return XBR_PCSC_PARAMETER_ERR;
    }
    // SCARD_LEAVE_CARD would reconnect without a reset and SCARD_EJECT_CARD means nothing to
    // most readers: neither gives the new ATR that the caller asks for.
    if (dwInitialization != SCARD_RESET_CARD && dwInitialization != SCARD_UNPOWER_CARD) {
        lines.Line("Return %s, dwInitialization = %u\r\n", ReturnCodeName(XBR_PCSC_PARAMETER_ERR),
                   static_cast<unsigned>(dwInitialization));
        return XBR_PCSC_PARAMETER_ERR;
    }
    if (xbr::IsAutoAllocate(pcbAtrLen)) {
        TraceAutoAllocate(lines, XBR_PCSC_PARAMETER_ERR, "pcbAtrLen");
        return XBR_PCSC_PARAMETER_ERR;
    }

    // The same terms as InitReader_WIN's connection: the only one this library hands out.
    DWORD protocol = 0;
    // On failure the handle is left as it was and the caller's words are untouched.
    LONG rv =
        service.SCardReconnect(hCard, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                               dwInitialization, &protocol);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(lines, XBR_PCSC_SCARDRECONNECT_ERR, rv);
        return XBR_PCSC_SCARDRECONNECT_ERR;
    }

    rv = ReadConnectedCard(service, hCard, pdwState, pbAtr, pcbAtrLen);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(lines, XBR_PCSC_SCARDSTATUS_ERR, rv);
        return XBR_PCSC_SCARDSTATUS_ERR;
    }
    *pdwActiveProtocol = static_cast<XBR_DWORD>(protocol);
    lines.Line("Xbr_SCardReconnect Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    // *pcbAtrLen has already been committed by ReadConnectedCard, so the trace shows just the
    // bytes of the new ATR.
    lines.ResponseBytes(pbAtr, *pcbAtrLen);
    return XBR_SUCCESS;
}

XBR_API int32_t XBR_CALL CloseReader_WIN(SCARDHANDLE hCard) {
    const ServiceTable service = Service();
    trace::Lines lines;
    lines.Line("CloseReader_WIN Enter\r\n");
    // SCARD_LEAVE_CARD ends the connection without resetting or unpowering the card.
    const LONG rv = service.SCardDisconnect(hCard, SCARD_LEAVE_CARD);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(lines, XBR_PCSC_SCARDDISCONNECT_ERR, rv);
        return XBR_PCSC_SCARDDISCONNECT_ERR;
    }
    lines.Line("Xbr_SCardDisconnect Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    return XBR_SUCCESS;
}

}  // extern "C"
