#pragma once

#include <QString>

#include "DatabaseTarget.h"

namespace qel {

// Set by a run of several readers for each of its children: the lines that wait in the
// record database's spool, and the password file it cannot use, are the whole run's news,
// told once by the parent when all children have ended rather than by each child.
inline constexpr const char* kFleetChildVariable = "QEL_BENCH_RUN_FLEET_CHILD";
bool IsFleetChild();

// The record lines that wait in the database's spool for the next program, as the files
// of ended programs hold them; empty when none wait. Asked once everything of this run that
// sends has ended, so that a line is counted once whichever child spooled it.
QString RecordLinesWaitingNews(const db::DatabaseTarget& target);

}  // namespace qel
