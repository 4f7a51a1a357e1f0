/*
 * Copies the library's name for a return code, with its NUL, into the caller's buffer.
 */
#include "engine/ReturnCodeName.h"

#include <internal/XbrReturnCodeNames.h>

#include <cstring>

namespace qel {

char* GetReturnCodeName(int32_t code, char* text) {
    const char* name = xbr::ReturnCodeName(code);
    std::memcpy(text, name, std::strlen(name) + 1);
    return text;
}

}  // namespace qel
