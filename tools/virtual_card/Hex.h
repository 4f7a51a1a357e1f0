// Byte strings and their hexadecimal text, as the card's options and its log use them.
#ifndef QEL_VCARD_HEX_H
#define QEL_VCARD_HEX_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::vcard {

using Bytes = std::vector<std::uint8_t>;

// Reads pairs of hexadecimal digits; blanks and colons between bytes are allowed so that
// ATRs can be pasted as pcsc_scan prints them. Nothing for an odd digit or a stray character.
std::optional<Bytes> parseHex(std::string_view text);

// "3B 8F 80": upper-case digits, one blank between bytes; the bytes from index `maskFrom`
// on as "**".
std::string toHex(std::span<const std::uint8_t> bytes, std::size_t maskFrom = SIZE_MAX);

}  // namespace qel::vcard

#endif
