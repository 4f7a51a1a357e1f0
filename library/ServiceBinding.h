// The PC/SC service as the library sees it: one table of entry points, loaded at run time.
#pragma once

#include "PcscEntryPoints.h"
#include "XbrPcScWin.h"

namespace xbr {

// Every slot always points somewhere callable: until a module has been loaded and every
// name resolved, the slots hold stand-ins that fail with SCARD_E_NO_SERVICE, so an export
// called at the wrong moment returns its own failure code instead of jumping through null.
// A slot is named as the service's header names the function (on Windows that header maps
// SCardConnect to SCardConnectA, the slot's name and every use of it alike).
struct ServiceTable {
#define XBR_SERVICE_SLOT(name, exported, result, parameters) result(XBR_PCSC_CALL* name) parameters;
    XBR_PCSC_ENTRY_POINTS(XBR_SERVICE_SLOT)
#undef XBR_SERVICE_SLOT
#define XBR_SERVICE_BLOCK(name, protocol) const SCARD_IO_REQUEST* name;
    XBR_PCSC_PROTOCOL_BLOCKS(XBR_SERVICE_BLOCK)
#undef XBR_SERVICE_BLOCK
};

// A copy of the table as it stands: a call works with one table from start to end, while
// InitLibrary_WIN in another thread may replace it.
ServiceTable Service();

// Loads the service module (again) and resolves every name of the table. On any failure
// the table falls back to the stand-ins and false is returned; the module is never
// unloaded, so the addresses in a copy stay valid.
bool LoadService();

}  // namespace xbr
