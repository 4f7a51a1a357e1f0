/*
 * Hexadecimal text of a command for the log, masked from where xbr::MaskedFrom says.
 */
#include "ApduTrace.h"

#include <XbrApduText.h>

#include "Hex.h"

namespace qel::vcard {

std::string traceCommand(std::span<const std::uint8_t> command) {
    return toHex(command, xbr::MaskedFrom(command.data(), command.size()));
}

}  // namespace qel::vcard
