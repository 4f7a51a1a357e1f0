#include "DatabaseSetting.h"

#include <QStringList>

#include "results/SettingsValue.h"

namespace qel::db {

DatabaseSetting ReadDatabaseSetting(const QString& given, const QString& origin) {
    if (given.trimmed().isEmpty()) return {};
    DatabaseTarget target = ReadDatabaseTarget(given);
    if (!target.usable())
        return {std::nullopt, QStringLiteral("%1: %2.").arg(origin, target.error)};
    return {std::move(target), {}};
}

DatabaseSetting LoadRecordDatabaseSetting(const QString& settingsFilePath) {
    const SettingsValue read = ReadSettingsValue(settingsFilePath, kRecordDatabaseSettingsKey);
    if (!read.error.isEmpty()) return {std::nullopt, read.error};
    if (!read.value.isValid()) return {};
    // The settings file reads a value with commas (several hosts) as a list.
    const QString given = read.value.typeId() == QMetaType::QStringList
                              ? read.value.toStringList().join(u',')
                              : read.value.toString();
    return ReadDatabaseSetting(
        given, QStringLiteral("%1 in %2")
                   .arg(QString::fromLatin1(kRecordDatabaseSettingsKey), settingsFilePath));
}

}  // namespace qel::db
