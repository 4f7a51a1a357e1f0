#pragma once

#include <QString>
#include <optional>

#include "DatabaseTarget.h"

namespace qel::db {

inline constexpr const char* kRecordDatabaseSettingsKey = "RecordDatabase";

// The RecordDatabase key of the settings file that holds the test PIN: none when the file,
// the key or its value is missing; an error when the value cannot be used (a password in
// it, not a connection string), which ends the program as an unusable PIN does.
struct DatabaseSetting {
    std::optional<DatabaseTarget> target;
    QString error;
};

DatabaseSetting LoadRecordDatabaseSetting(const QString& settingsFilePath);

// A database given on a command line or in the settings file, read alike; `origin` says
// where in the error ("--record-db", "RecordDatabase in PATH").
DatabaseSetting ReadDatabaseSetting(const QString& given, const QString& origin);

}  // namespace qel::db
