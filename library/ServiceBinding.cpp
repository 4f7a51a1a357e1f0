#include "ServiceBinding.h"

#include <mutex>
#include <type_traits>

#include "LibraryLock.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace xbr {
namespace {

// Each row must have the very type that the service's own header declares: a row that
// differs would call the module with the wrong arguments.
#define XBR_MATCHES_HEADER(name, exported, result, parameters)                              \
    static_assert(std::is_same_v<result(XBR_PCSC_CALL*) parameters, decltype(&::exported)>, \
                  XBR_PCSC_STRING(exported) " differs from the service's header");
XBR_PCSC_ENTRY_POINTS(XBR_MATCHES_HEADER)
#undef XBR_MATCHES_HEADER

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
namespace standin {
#define XBR_STAND_IN_BLOCK(name, protocol) \
    const SCARD_IO_REQUEST name{protocol, sizeof(SCARD_IO_REQUEST)};
XBR_PCSC_PROTOCOL_BLOCKS(XBR_STAND_IN_BLOCK)
#undef XBR_STAND_IN_BLOCK
}  // namespace standin

constexpr ServiceTable StandInTable() {
    ServiceTable table{};
#define XBR_STAND_IN_SLOT(name, exported, result, parameters) \
    table.name = Failing<decltype(table.name)>();
    XBR_PCSC_ENTRY_POINTS(XBR_STAND_IN_SLOT)
#undef XBR_STAND_IN_SLOT
#define XBR_STAND_IN_BLOCK(name, protocol) table.name = &standin::name;
    XBR_PCSC_PROTOCOL_BLOCKS(XBR_STAND_IN_BLOCK)
#undef XBR_STAND_IN_BLOCK
    return table;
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
    bool complete = true;
#define XBR_RESOLVE_SLOT(name, exported, result, parameters) \
    complete = complete && ResolveInto(module, XBR_PCSC_STRING(exported), loaded.name);
    XBR_PCSC_ENTRY_POINTS(XBR_RESOLVE_SLOT)
#undef XBR_RESOLVE_SLOT
#define XBR_RESOLVE_BLOCK(name, protocol) \
    complete = complete && ResolveInto(module, #name, loaded.name);
    XBR_PCSC_PROTOCOL_BLOCKS(XBR_RESOLVE_BLOCK)
#undef XBR_RESOLVE_BLOCK
    // A module that lacks any name is not used at all: half a table would fail later at
    // a call that looks valid.
    if (!complete) return false;
    g_table = loaded;
    return true;
}

}  // namespace xbr
