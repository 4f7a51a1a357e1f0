#pragma once

#include <cstdint>

namespace qel {

// Writes the Return code's name and a NUL at the start of `text` (at least 35 bytes) and
// leaves the bytes after the NUL as they were. Codes outside the table are
// "ISP_UNKNOWN_ERR"; the gate's own codes are "timeout" and "interrupted". Returns `text`.
char* GetReturnCodeName(int32_t code, char* text);

}  // namespace qel
