// The boundary's 32-bit words seen as the platform's DWORD for the length of one service
// call. pcsc-lite's DWORD is 8 bytes on 64-bit Linux, so a caller's word can never be
// handed to the service directly.
#pragma once

#include <cstdint>

#include "XbrPcScWin.h"

namespace xbr {

class DwordBridge {
  public:
    explicit DwordBridge(XBR_DWORD* word) : word_(word), value_(word != nullptr ? *word : 0) {}
    DwordBridge(const DwordBridge&) = delete;
    DwordBridge& operator=(const DwordBridge&) = delete;

    DWORD* get() { return word_ != nullptr ? &value_ : nullptr; }
    DWORD value() const { return value_; }
    // What the service wrote reaches the caller's word only here: a failed call leaves the
    // caller's words as they were, whatever the service put into them.
    void Commit() {
        if (word_ != nullptr) *word_ = static_cast<XBR_DWORD>(value_);
    }

  private:
    XBR_DWORD* word_;
    DWORD value_;
};

// A service result as the trace prints it ("%X" of the 32-bit code).
inline unsigned TraceCode(LONG rv) {
    return static_cast<uint32_t>(rv);
}

// Windows' "allocate it for me" length. This library has no export to free what the
// service would allocate, and on Linux the word would be widened to a 4 GB capacity.
inline bool IsAutoAllocate(const XBR_DWORD* word) {
    return word != nullptr && *word == static_cast<XBR_DWORD>(0xFFFFFFFFu);
}

}  // namespace xbr
