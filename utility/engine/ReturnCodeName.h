#pragma once

#include <cstdint>

namespace qel {

// Writes the Return code's name and a NUL at the start of `text` (at least 35 bytes) and
// leaves the bytes after the NUL as they were. Codes outside the table are
// "ISP_UNKNOWN_ERR". Returns `text`.
char* GetReturnCodeName(int32_t code, char* text);

}  // namespace qel
