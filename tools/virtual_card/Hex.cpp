/*
 * Converts between hexadecimal text and bytes, parsing by hand and formatting through the
 * project's shared routine.
 */
#include "Hex.h"

#include <XbrApduText.h>

namespace qel::vcard {
namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Bytes> parseHex(std::string_view text) {
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        // Separators may lead, trail or repeat, but only between whole bytes: "3B:8F" gives 3B 8F,
        // while "3:B" gives nothing.
        if (c == ' ' || c == ':') {
            if (high >= 0) return std::nullopt;  // a byte split by a separator
            continue;
        }
        const int value = digitValue(c);
        if (value < 0) return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    // A dangling high digit, as in "3B8", means an odd count of digits and fails; an empty text
    // passes as no bytes.
    if (high >= 0) return std::nullopt;
    return bytes;
}

std::string toHex(std::span<const std::uint8_t> bytes, std::size_t maskFrom) {
    // The project's one hexadecimal text, without the blank after the last byte.
    std::string text(bytes.size() * 3, ' ');
    xbr::HexBytes(text.data(), bytes.data(), 0, bytes.size(), maskFrom);
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace qel::vcard
