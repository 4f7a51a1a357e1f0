// The PIN of the delivered test cards: what the utility's VERIFY sends and what the virtual
// card accepts when nobody configured another one. Not part of the public interface.
#pragma once

namespace xbr {

inline constexpr char kDefaultTestCardPin[] = "47205938";

}  // namespace xbr
