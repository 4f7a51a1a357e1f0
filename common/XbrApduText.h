// Command and response bytes as the project's traces write them, and the one rule for which
// command data never reaches a trace. The library's trace file, the utility's log and
// result files and the virtual card's log all go through here. Not part of the public
// interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xbr {

// CLA INS P1 P2 Lc: the bytes before the command data.
inline constexpr std::size_t kCommandHeaderLength = 5;

// Whether the command carries reference data (a PIN, a reset code) that must be masked:
// the ISO 7816-4 instructions VERIFY (20, 21), CHANGE REFERENCE DATA (24) and RESET RETRY
// COUNTER (2C), with data behind the header. The class byte is not looked at: a
// proprietary command with one of these instruction bytes is masked as well.
bool CarriesReferenceData(const uint8_t* command, std::size_t length);

// The index of the first byte to mask: the end of the header for a command that carries
// reference data, otherwise `length` (nothing masked).
std::size_t MaskedFrom(const uint8_t* command, std::size_t length);

// Writes bytes [from, to) as "%02X " each, the bytes from index `maskFrom` on as "** "
// instead: exactly three characters per byte, no terminator. Returns the end of the text.
char* HexBytes(char* out, const uint8_t* bytes, std::size_t from, std::size_t to,
               std::size_t maskFrom);

}  // namespace xbr
