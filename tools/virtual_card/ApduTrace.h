// Log lines of the card. The PIN must never reach a log, so the data of a VERIFY command is
// masked the same way the reader access library masks it in its trace file.
#ifndef QEL_VCARD_APDU_TRACE_H
#define QEL_VCARD_APDU_TRACE_H

#include <cstdint>
#include <span>
#include <string>

namespace qel::vcard {

std::string traceCommand(std::span<const std::uint8_t> command);

}  // namespace qel::vcard

#endif
