// One private instance of the reader access library. The trace switch lives for the whole
// process once on, so an untraced and a traced run side by side need two instances: each
// is loaded from its own copy of the shared object and keeps its own state.
#ifndef QEL_BENCH_LIBRARY_INSTANCE_H
#define QEL_BENCH_LIBRARY_INSTANCE_H

#include <filesystem>

#include "XbrPcScWin.h"

namespace qel::bench {

class LibraryInstance {
  public:
    // Copies the library into folder and loads the copy. With traced, InitLibrary_WIN runs
    // beside an empty "PcScLog.txt" in that folder, which switches tracing on for this
    // instance only. Throws std::runtime_error.
    LibraryInstance(const std::filesystem::path& library, const std::filesystem::path& folder,
                    bool traced);
    ~LibraryInstance();
    LibraryInstance(const LibraryInstance&) = delete;
    LibraryInstance& operator=(const LibraryInstance&) = delete;

    SCARDCONTEXT context() const { return context_; }

    decltype(&::ListReader_WIN) listReaders = nullptr;
    decltype(&::PcSc_SR_WIN) transmit = nullptr;

  private:
    void* handle_ = nullptr;
    decltype(&::CloseLibrary_WIN) close_ = nullptr;
    SCARDCONTEXT context_ = 0;
};

}  // namespace qel::bench

#endif
