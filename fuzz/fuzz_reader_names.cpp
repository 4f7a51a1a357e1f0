// Reader names as the service may list them: any bytes up to the first NUL.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzInput.h"
#include "ReaderNames.h"

namespace {

template <std::size_t N>
void CheckTerminated(const char (&field)[N]) {
    QEL_FUZZ_FAIL_IF(std::memchr(field, '\0', N) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* end =
        size > 0 ? static_cast<const std::uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - data) : size;
    // Exactly the name and its terminator, so that any read beyond them is caught.
    const auto name = std::make_unique<char[]>(length + 1);
    if (length > 0) std::memcpy(name.get(), data, length);
    name[length] = '\0';

    auto entry = std::make_unique<ReaderEntry>();
    std::memset(entry.get(), 0x5A, sizeof(ReaderEntry));
    xbr::SplitReaderName(name.get(), *entry);

    CheckTerminated(entry->manufacturerID);
    CheckTerminated(entry->slotDescription);
    CheckTerminated(entry->szReader);
    // The whole name, cut to the field: nothing lost from its start.
    const std::size_t kept = std::strlen(entry->szReader);
    QEL_FUZZ_FAIL_IF(kept != std::min(length, sizeof entry->szReader - 1));
    QEL_FUZZ_FAIL_IF(std::memcmp(entry->szReader, name.get(), kept) != 0);
    return 0;
}
