#pragma once

#include <QString>
#include <cstdio>

#include "control/CycleState.h"

namespace qel {

// The one line on a terminal that shows where the run stands (waiting for a card,
// counting down, testing, waiting for the removal). It is drawn on stderr and only when
// stderr is a terminal, so redirected output never holds it; every other line printed
// while it shows takes its place and the line is drawn again below it.
class LiveStatus {
  public:
    // On when `stream` is a terminal and the line is wanted (not --quiet).
    explicit LiveStatus(std::FILE* stream, bool wanted = true);
    LiveStatus(const LiveStatus&) = delete;
    LiveStatus& operator=(const LiveStatus&) = delete;

    bool on() const { return on_; }
    void show(const QString& text);
    // Prints a whole line to `to` (stdout or stderr) with the status line out of its way;
    // false when it did not get through (see WriteAll).
    bool printLine(std::FILE* to, const QByteArray& line);
    // Takes the line off, for the end of the run.
    void clear();

  private:
    void draw();
    void erase();

    std::FILE* stream_;
    bool on_;
    bool drawn_ = false;
    QByteArray text_;
};

// The cycle's state in the few words the live line uses. A countdown with a verdict already
// set is the test itself, which sets the verdict as it begins.
QString LiveStatusText(const CycleStatus& status, bool verdictSet);

}  // namespace qel
