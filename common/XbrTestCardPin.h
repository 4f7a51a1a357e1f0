// The PIN of the delivered test cards: what the utility's VERIFY sends and what the virtual
// card accepts when nobody configured another one. Not part of the public interface.
#pragma once

#include <cstddef>

namespace xbr {

// The one PIN length of the project: what VERIFY carries and what the virtual card takes.
inline constexpr std::size_t kTestCardPinLength = 8;
inline constexpr char kDefaultTestCardPin[] = "47205938";
static_assert(sizeof kDefaultTestCardPin == kTestCardPinLength + 1);

}  // namespace xbr
