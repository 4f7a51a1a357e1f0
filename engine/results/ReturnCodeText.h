#pragma once

#include <XbrReturnCodeNames.h>

#include <cstdint>

namespace qel {

// Codes the engine gives in place of the library's when it stopped waiting for a call (see
// ServiceGate); the library never returns negative codes.
inline constexpr int32_t kCallTimedOut = -2;
inline constexpr int32_t kCallInterrupted = -3;

inline constexpr bool IsGateCode(int32_t code) {
    return code == kCallTimedOut || code == kCallInterrupted;
}

// The name the log, the session record and the reports give a code.
constexpr const char* ReturnCodeText(int32_t code) {
    if (code == kCallTimedOut) return "timeout";
    if (code == kCallInterrupted) return "interrupted";
    return xbr::ReturnCodeName(code);
}

}  // namespace qel
