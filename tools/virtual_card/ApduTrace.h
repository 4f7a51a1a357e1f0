// Log lines of the card. A PIN must never reach a log, so the data of a command that carries
// reference data is masked by the same rule as the reader access library's trace file.
#ifndef QEL_VCARD_APDU_TRACE_H
#define QEL_VCARD_APDU_TRACE_H

#include <cstdint>
#include <span>
#include <string>

namespace qel::vcard {

std::string traceCommand(std::span<const std::uint8_t> command);

}  // namespace qel::vcard

#endif
