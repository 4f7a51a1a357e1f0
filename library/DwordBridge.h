// The boundary's 32-bit words seen as the platform's DWORD for the length of one service
// call. pcsc-lite's DWORD is 8 bytes on 64-bit Linux, so a caller's word can never be
// handed to the service directly.
#pragma once

#include <cstdint>

#include "XbrPcScWin.h"

namespace xbr {

class DwordBridge {
  public:
    explicit DwordBridge(uint32_t* word) : word_(word), value_(word != nullptr ? *word : 0) {}
    ~DwordBridge() {
        if (word_ != nullptr) *word_ = static_cast<uint32_t>(value_);
    }
    DwordBridge(const DwordBridge&) = delete;
    DwordBridge& operator=(const DwordBridge&) = delete;

    // What the service writes lands in the caller's word when the bridge goes away.
    DWORD* get() { return word_ != nullptr ? &value_ : nullptr; }

  private:
    uint32_t* word_;
    DWORD value_;
};

// A service result as the trace prints it ("%X" of the 32-bit code).
inline unsigned TraceCode(LONG rv) {
    return static_cast<uint32_t>(rv);
}

}  // namespace xbr
