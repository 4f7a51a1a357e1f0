#pragma once

#include <XbrPcScWin.h>

#include <vector>

#include "Result.h"
#include "control/ServiceGate.h"

namespace qel {

// A look at the PC/SC service outside any card's test, on a context of its own that is
// opened and closed again at once, through the gate like every other call of the library:
// a service that takes a context and never answers holds up no stop.

// Whether the service takes a new context, which is what the library needs to open.
bool ServiceAnswers(ServiceGate& gate);

// The readers the service lists now; the return code's name ("XBR_PCSC_...") when no
// context could be opened. A listing that fails on the open context lists no reader.
Result<std::vector<ReaderEntry>> ListServiceReaders(ServiceGate& gate);

}  // namespace qel
