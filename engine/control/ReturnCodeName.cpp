/*
 * Copies the text a return code maps to, with its terminator, into the caller's buffer.
 */
#include "control/ReturnCodeName.h"

#include <cstring>

#include "results/ReturnCodeText.h"

namespace qel {

char* GetReturnCodeName(int32_t code, char* text) {
    const char* name = ReturnCodeText(code);
    std::memcpy(text, name, std::strlen(name) + 1);
    return text;
}

}  // namespace qel
