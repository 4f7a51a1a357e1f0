/*
 * Turns a database value from a command line or the settings into a Result: no target when blank,
 * a failure naming its origin when unusable.
 */
#include "DatabaseSetting.h"

namespace qel::db {

DatabaseSetting ReadDatabaseSetting(const QString& given, const QString& origin) {
    // Whitespace alone counts as not given, not as an error.
    if (given.trimmed().isEmpty()) return std::optional<DatabaseTarget>();
    DatabaseTarget target = ReadDatabaseTarget(given);
    if (!target.usable())
        return DatabaseSetting::Failure(QStringLiteral("%1: %2.").arg(origin, target.error));
    return std::optional<DatabaseTarget>(std::move(target));
}

DatabaseSetting RecordDatabaseSetting(const Settings& settings) {
    return ReadDatabaseSetting(
        settings.recordDatabase,
        QStringLiteral("%1 in %2")
            .arg(QString::fromLatin1(kRecordDatabaseSettingsKey), settings.file));
}

}  // namespace qel::db
