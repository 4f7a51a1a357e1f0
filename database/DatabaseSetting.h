#pragma once

#include <QString>
#include <optional>

#include "DatabaseTarget.h"
#include "Result.h"
#include "control/Settings.h"

namespace qel::db {

// The record database a program sends to: none when not given; a failure when the value
// cannot be used (a password in it, not a connection string), which ends the program as
// an unusable PIN does.
using DatabaseSetting = Result<std::optional<DatabaseTarget>>;

// The RecordDatabase key of the settings, as read at start-up.
DatabaseSetting RecordDatabaseSetting(const Settings& settings);

// A database given on a command line or in the settings file, read alike; `origin` says
// where in the error ("--record-db", "RecordDatabase in PATH").
DatabaseSetting ReadDatabaseSetting(const QString& given, const QString& origin);

}  // namespace qel::db
