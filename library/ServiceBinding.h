// The PC/SC service as the library sees it: one table of entry points, loaded at run time.
#pragma once

#include "XbrPcScWin.h"

namespace xbr {

#ifdef _WIN32
using ConnectFn = decltype(&::SCardConnectA);
using StatusFn = decltype(&::SCardStatusA);
using ListReadersFn = decltype(&::SCardListReadersA);
using GetStatusChangeFn = decltype(&::SCardGetStatusChangeA);
#else
using ConnectFn = decltype(&::SCardConnect);
using StatusFn = decltype(&::SCardStatus);
using ListReadersFn = decltype(&::SCardListReaders);
using GetStatusChangeFn = decltype(&::SCardGetStatusChange);
#endif
using DisconnectFn = decltype(&::SCardDisconnect);
using TransmitFn = decltype(&::SCardTransmit);
using ReleaseContextFn = decltype(&::SCardReleaseContext);
using EstablishContextFn = decltype(&::SCardEstablishContext);
using FreeMemoryFn = decltype(&::SCardFreeMemory);

// Every slot always points somewhere callable: until a module has been loaded and every
// name resolved, the slots hold stand-ins that fail with SCARD_E_NO_SERVICE, so an export
// called at the wrong moment returns its own failure code instead of jumping through null.
struct ServiceTable {
    ConnectFn connect;
    DisconnectFn disconnect;
    TransmitFn transmit;
    ReleaseContextFn releaseContext;
    EstablishContextFn establishContext;
    StatusFn status;
    const SCARD_IO_REQUEST* t0Pci;
    const SCARD_IO_REQUEST* t1Pci;
    const SCARD_IO_REQUEST* rawPci;
    ListReadersFn listReaders;
    FreeMemoryFn freeMemory;
    GetStatusChangeFn getStatusChange;
};

// A copy of the table as it stands: a call works with one table from start to end, while
// InitLibrary_WIN in another thread may replace it.
ServiceTable Service();

// Loads the service module (again) and resolves all twelve names. On any failure the table
// falls back to the stand-ins and false is returned; the module is never unloaded, so the
// addresses in a copy stay valid.
bool LoadService();

}  // namespace xbr
