/*
 * Opens a PC/SC library context through the gate's call(), which waits without the card's time
 * limit, and closes it again before returning. ServiceAnswers keeps only whether the open
 * succeeded. ListServiceReaders lists the readers on the context in between.
 */
#include "control/ServiceProbe.h"

#include <algorithm>
#include <array>

#include "control/ReturnCodeName.h"
#include "control/TestState.h"

namespace qel {

bool ServiceAnswers(ServiceGate& gate) {
    return gate.call([] {
        SCARDCONTEXT context = 0;
        const int32_t opened = InitLibrary_WIN(&context);
        if (opened == XBR_SUCCESS) CloseLibrary_WIN(context);
        return opened;
    }) == XBR_SUCCESS;
}

Result<std::vector<ReaderEntry>> ListServiceReaders(ServiceGate& gate) {
    SCARDCONTEXT context = 0;
    const int32_t opened = gate.call([&] { return InitLibrary_WIN(&context); });
    if (opened != XBR_SUCCESS) {
        std::array<char, 64> name{};
        return Result<std::vector<ReaderEntry>>::Failure(
            QString::fromLatin1(GetReturnCodeName(opened, name.data())));
    }
    std::vector<ReaderEntry> entries(kMaxReaders);
    std::array<XBR_READERSTATE, kMaxReaders> states{};
    uint32_t count = 0;
    const bool listed = gate.call([&] {
        return ListReader_WIN(context, entries.data(), states.data(), &count);
    }) == XBR_SUCCESS;
    gate.call([&] { return CloseLibrary_WIN(context); });
    // The library's count is capped at kMaxReaders, the size of both buffers it filled. A failed
    // listing keeps no entry, although the context is still closed first.
    entries.resize(listed ? std::min<std::size_t>(count, kMaxReaders) : 0);
    return entries;
}

}  // namespace qel
