#pragma once

#include <QString>

#include "control/CycleState.h"

namespace qel {

// The status line as the window shows it, for each state of the cycle: the one place these
// texts are written.
QString StatusText(const CycleStatus& status);
QString SaveNoteText(const SaveNote& note);

}  // namespace qel
