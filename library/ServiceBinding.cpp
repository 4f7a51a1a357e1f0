#include "ServiceBinding.h"

#include <mutex>
#include <type_traits>

#include "LibraryLock.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace xbr {
namespace {

#ifdef _WIN32
constexpr const char* kConnectName = "SCardConnectA";
constexpr const char* kStatusName = "SCardStatusA";
constexpr const char* kListReadersName = "SCardListReadersA";
constexpr const char* kGetStatusChangeName = "SCardGetStatusChangeA";
#else
// pcsc-lite exports the ANSI entry points without the A suffix.
constexpr const char* kConnectName = "SCardConnect";
constexpr const char* kStatusName = "SCardStatus";
constexpr const char* kListReadersName = "SCardListReaders";
constexpr const char* kGetStatusChangeName = "SCardGetStatusChange";
#endif

constexpr LONG kNoService = static_cast<LONG>(SCARD_E_NO_SERVICE);

// Stand-ins: the same signatures as the service, each failing without touching anything.
template <typename Fn>
struct StandIn;

template <typename R, typename... Args>
struct StandIn<R(XBR_CALL*)(Args...)> {
    static R XBR_CALL Fail(Args...) { return kNoService; }
};

template <typename Fn>
constexpr Fn Failing() {
    return &StandIn<Fn>::Fail;
}

// Protocol blocks for the stand-in table, so that the exchange never dereferences null.
const SCARD_IO_REQUEST kStandInT0{SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST kStandInT1{SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST kStandInRaw{SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

constexpr ServiceTable StandInTable() {
    return ServiceTable{Failing<ConnectFn>(),
                        Failing<DisconnectFn>(),
                        Failing<TransmitFn>(),
                        Failing<ReleaseContextFn>(),
                        Failing<EstablishContextFn>(),
                        Failing<StatusFn>(),
                        &kStandInT0,
                        &kStandInT1,
                        &kStandInRaw,
                        Failing<ListReadersFn>(),
                        Failing<FreeMemoryFn>(),
                        Failing<GetStatusChangeFn>()};
}

ServiceTable g_table = StandInTable();

#ifdef _WIN32
using ModuleHandle = HMODULE;
ModuleHandle OpenModule() {
    return LoadLibraryA("WINSCARD.DLL");
}
void* Resolve(ModuleHandle module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}
#else
using ModuleHandle = void*;
// The versioned name: tracing shims and test doubles that stand in for the service by
// that name work unchanged, and no development package is needed at run time.
ModuleHandle OpenModule() {
    return dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL);
}
void* Resolve(ModuleHandle module, const char* name) {
    return dlsym(module, name);
}
#endif

template <typename T>
bool ResolveInto(ModuleHandle module, const char* name, T& slot) {
    void* address = Resolve(module, name);
    if (address == nullptr) return false;
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
        slot = reinterpret_cast<T>(reinterpret_cast<void (*)()>(address));
    } else {
        slot = static_cast<T>(address);
    }
    return true;
}

}  // namespace

ServiceTable Service() {
    const std::lock_guard<std::mutex> lock(LibraryLock());
    return g_table;
}

bool LoadService() {
    const std::lock_guard<std::mutex> lock(LibraryLock());
    g_table = StandInTable();
    ModuleHandle module = OpenModule();
    if (module == nullptr) return false;

    ServiceTable loaded = StandInTable();
    const bool complete = ResolveInto(module, kConnectName, loaded.connect) &&
                          ResolveInto(module, "SCardDisconnect", loaded.disconnect) &&
                          ResolveInto(module, "SCardTransmit", loaded.transmit) &&
                          ResolveInto(module, "SCardReleaseContext", loaded.releaseContext) &&
                          ResolveInto(module, "SCardEstablishContext", loaded.establishContext) &&
                          ResolveInto(module, kStatusName, loaded.status) &&
                          ResolveInto(module, "g_rgSCardT0Pci", loaded.t0Pci) &&
                          ResolveInto(module, "g_rgSCardT1Pci", loaded.t1Pci) &&
                          ResolveInto(module, "g_rgSCardRawPci", loaded.rawPci) &&
                          ResolveInto(module, kListReadersName, loaded.listReaders) &&
                          ResolveInto(module, "SCardFreeMemory", loaded.freeMemory) &&
                          ResolveInto(module, kGetStatusChangeName, loaded.getStatusChange);
    // A module that lacks any name is not used at all: half a table would fail later at
    // a call that looks valid.
    if (!complete) return false;
    g_table = loaded;
    return true;
}

}  // namespace xbr
