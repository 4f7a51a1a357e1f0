// Opening and closing the service, listing readers, connecting and disconnecting.
#include <cstring>

#include "DwordBridge.h"
#include "ReaderNames.h"
#include "ServiceBinding.h"
#include "TraceFile.h"
#include "XbrPcScWin.h"

using xbr::DwordBridge;
using xbr::ReturnCodeName;
using xbr::Service;
using xbr::TraceCode;
namespace trace = xbr::trace;

namespace {

void TraceFailure(int32_t code, LONG rv) {
    trace::Line("Return %s lReturn = %Xh\r\n", ReturnCodeName(code), TraceCode(rv));
}

// The reader list that the service allocated, released exactly once.
class ServiceReaderList {
  public:
    explicit ServiceReaderList(SCARDCONTEXT context) : context_(context) {}
    ~ServiceReaderList() {
        if (list_ != nullptr) Service().freeMemory(context_, list_);
    }
    ServiceReaderList(const ServiceReaderList&) = delete;
    ServiceReaderList& operator=(const ServiceReaderList&) = delete;

    LONG Fetch() {
        DWORD length = SCARD_AUTOALLOCATE;
        return Service().listReaders(context_, nullptr, reinterpret_cast<LPSTR>(&list_), &length);
    }
    const char* Names() const { return list_; }
    LONG Release() {
        const LONG rv = Service().freeMemory(context_, list_);
        list_ = nullptr;
        return rv;
    }

  private:
    SCARDCONTEXT context_;
    char* list_ = nullptr;
};

}  // namespace

extern "C" {

XBR_API int32_t XBR_CALL InitLibrary_WIN(SCARDCONTEXT* phContext) {
    trace::Open();
    if (!xbr::LoadService()) {
        trace::Line("Return %s\r\n", ReturnCodeName(XBR_PCSC_GET_WINSCARD_DLL_ERR));
        return XBR_PCSC_GET_WINSCARD_DLL_ERR;
    }
    trace::Line("LoadLibrary WINSCARD.DLL Success\r\n");
    const LONG rv = Service().establishContext(SCARD_SCOPE_USER, nullptr, nullptr, phContext);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(XBR_PCSC_SCARDESTABLISHCONTEXT_ERR, rv);
        return XBR_PCSC_SCARDESTABLISHCONTEXT_ERR;
    }
    trace::Line("Xbr_SCardEstablishContext Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    return XBR_SUCCESS;
}

XBR_API int32_t XBR_CALL CloseLibrary_WIN(SCARDCONTEXT hContext) {
    trace::Line("CloseLibrary_WIN Enter\r\n");
    trace::Close();
    if (Service().releaseContext(hContext) != SCARD_S_SUCCESS) {
        return XBR_PCSC_SCARDRELEASECONTEXT_ERR;
    }
    return XBR_SUCCESS;
}

XBR_API int32_t XBR_CALL ListReader_WIN(SCARDCONTEXT hContext, ReaderEntry* rgReaderEntries,
                                        XBR_READERSTATE* rgReaderStates, uint32_t* pcReaders) {
    trace::Line("ListReader_WIN Enter\r\n");
    *pcReaders = 0;

    ServiceReaderList list(hContext);
    const LONG rv = list.Fetch();
    if (rv != SCARD_S_SUCCESS) {
        return rv == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE)
                   ? XBR_PCSC_NO_READER_FOUND_ERR
                   : XBR_PCSC_SCARDLISTREADERS_ERR;
    }

    uint32_t count = 0;
    for (const char* name = list.Names();
         name != nullptr && *name != '\0' && count < XBR_MAX_READERS;
         name += std::strlen(name) + 1, ++count) {
        if (rgReaderEntries == nullptr) continue;
        ReaderEntry& entry = rgReaderEntries[count];
        xbr::SplitReaderName(name, entry);
        rgReaderStates[count].szReader = name;
        rgReaderStates[count].dwCurrentState = SCARD_STATE_UNAWARE;
        trace::Line("%d manufacturerID = %s\r\n", static_cast<int>(count), entry.manufacturerID);
        trace::Line("%d slotDescription = %s\r\n", static_cast<int>(count), entry.slotDescription);
        trace::Line("%d szReader = %s\r\n", static_cast<int>(count), entry.szReader);
    }
    *pcReaders = count;

    // Without entries nothing was prepared for the status query: the caller only counts.
    if (count > 0 && rgReaderEntries != nullptr) {
        if (Service().getStatusChange(hContext, INFINITE, rgReaderStates, count) !=
            SCARD_S_SUCCESS) {
            return XBR_PCSC_SCARDGETSTATUSCHANGE_ERR;
        }
        for (uint32_t j = 0; j < count; ++j) {
            const XBR_READERSTATE& state = rgReaderStates[j];
            trace::Line("%s dwEventState = %X, dwCurrentState = %X\r\n",
                        rgReaderEntries[j].szReader, static_cast<unsigned>(state.dwEventState),
                        static_cast<unsigned>(state.dwCurrentState));
            rgReaderEntries[j].dwCardPresent = (state.dwEventState & SCARD_STATE_PRESENT) ? 1 : 0;
        }
    }

    if (list.Release() != SCARD_S_SUCCESS) return SCARD_FREE_MEMORY_ERR;
    return XBR_SUCCESS;
}

XBR_API int32_t XBR_CALL InitReader_WIN(SCARDCONTEXT hContext, const char* ReaderName,
                                        SCARDHANDLE* phCard, uint32_t* pdwActiveProtocol,
                                        uint32_t* pdwState, uint8_t* pbAtr, uint32_t* pcbAtrLen) {
    trace::Line("InitReader_WIN Enter, ReaderName = %s\r\n", ReaderName);
    LONG rv;
    {
        DwordBridge protocol(pdwActiveProtocol);
        rv = Service().connect(hContext, ReaderName, SCARD_SHARE_EXCLUSIVE,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, phCard, protocol.get());
    }
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(XBR_PCSC_SCARDCONNECT_ERR, rv);
        return XBR_PCSC_SCARDCONNECT_ERR;
    }

    char readerName[200] = {};
    DWORD readerNameLength = sizeof readerName;
    DWORD protocolUnused = 0;
    {
        DwordBridge state(pdwState);
        DwordBridge atrLength(pcbAtrLen);
        rv = Service().status(*phCard, readerName, &readerNameLength, state.get(), &protocolUnused,
                              pbAtr, atrLength.get());
    }
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(XBR_PCSC_SCARDSTATUS_ERR, rv);
        return XBR_PCSC_SCARDSTATUS_ERR;
    }
    trace::Line("Xbr_SCardStatus Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    return XBR_SUCCESS;
}

XBR_API int32_t XBR_CALL GetCardStatus_WIN(SCARDHANDLE hCard, char* mszReaderNames,
                                           uint32_t* pcchReaderLen, uint32_t* pdwProtocol,
                                           uint32_t* pdwState, uint8_t* pbAtr,
                                           uint32_t* pcbAtrLen) {
    trace::Line("GetCardStatus_WIN Enter\r\n");
    LONG rv;
    {
        DwordBridge readerLength(pcchReaderLen);
        DwordBridge protocol(pdwProtocol);
        DwordBridge state(pdwState);
        DwordBridge atrLength(pcbAtrLen);
        rv = Service().status(hCard, mszReaderNames, readerLength.get(), state.get(),
                              protocol.get(), pbAtr, atrLength.get());
    }
    if (rv == SCARD_S_SUCCESS) {
        trace::Line("GetCardStatus_WIN Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
        return XBR_SUCCESS;
    }
    if (rv == static_cast<LONG>(SCARD_W_REMOVED_CARD)) {
        // A card that has been pulled out is a state to report, not a failure.
        trace::Line("SCardStatus Return SCARD_W_REMOVED_CARD\r\n");
        return XBR_SUCCESS;
    }
    TraceFailure(XBR_PCSC_SCARDSTATUS_ERR, rv);
    return XBR_PCSC_SCARDSTATUS_ERR;
}

XBR_API int32_t XBR_CALL CloseReader_WIN(SCARDHANDLE hCard) {
    trace::Line("CloseReader_WIN Enter\r\n");
    const LONG rv = Service().disconnect(hCard, SCARD_LEAVE_CARD);
    if (rv != SCARD_S_SUCCESS) {
        TraceFailure(XBR_PCSC_SCARDDISCONNECT_ERR, rv);
        return XBR_PCSC_SCARDDISCONNECT_ERR;
    }
    trace::Line("Xbr_SCardDisconnect Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    return XBR_SUCCESS;
}

}  // extern "C"
