#pragma once

#include <QString>

namespace qel::report {

// Text read from a record as a terminal line may show it: a control character (C0, DEL,
// C1) as \xHH and the backslash as \\, as the trace writes names, so that no reader's name
// or note can set the terminal's title or colours, or end a line and make one up.
QString TerminalSafe(const QString& text);

}  // namespace qel::report
