/*
 * Loads a private copy of the shared library for each instance and binds its entry points. The
 * constructor copies the library into a folder, opens the copy with dlopen and resolves four
 * symbols through resolve. It then moves the current folder there while it prepares the trace file
 * and runs the init entry. FolderScope restores the previous folder on return or throw.
 */
#include "LibraryInstance.h"

#include <dlfcn.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace qel::bench {
namespace {

// Looks the symbol up by name and casts it to the function pointer type; throws std::runtime_error
// naming it when absent.
template <typename Function>
Function resolve(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) throw std::runtime_error(std::string("no ") + name + " in library");
    return reinterpret_cast<Function>(address);
}

// The library opens its trace file relative to the current folder.
class FolderScope {
  public:
    explicit FolderScope(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~FolderScope() { std::filesystem::current_path(previous_); }
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace

LibraryInstance::LibraryInstance(const std::filesystem::path& library,
                                 const std::filesystem::path& folder, bool traced) {
    std::filesystem::create_directories(folder);
    // dlopen of a distinct path loads a separate image, so two folders give two independent
    // states.
    const auto copy = folder / library.filename();
    std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing);
    handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    const auto init = resolve<decltype(&::InitLibrary_WIN)>(handle_, "InitLibrary_WIN");
    close_ = resolve<decltype(&::CloseLibrary_WIN)>(handle_, "CloseLibrary_WIN");
    listReaders = resolve<decltype(&::ListReader_WIN)>(handle_, "ListReader_WIN");
    transmit = resolve<decltype(&::PcSc_SR_WIN)>(handle_, "PcSc_SR_WIN");

    const FolderScope inFolder(folder);
    const auto traceFile = std::filesystem::path("PcScLog.txt");
    // Clears a trace file left from an earlier traced run, which would otherwise switch tracing on
    // here.
    std::filesystem::remove(traceFile);
    if (traced) std::ofstream(traceFile).close();
    if (init(&context_) != XBR_SUCCESS) throw std::runtime_error("InitLibrary_WIN failed");
}

LibraryInstance::~LibraryInstance() {
    // The close entry must run before dlclose, since its code lives in the loaded copy.
    if (close_ != nullptr && context_ != 0) close_(context_);
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace qel::bench
