/*
 * Reads one key of an INI settings file through QSettings and lowers a string value to the word
 * the setting loaders compare.
 */
#include "results/SettingsValue.h"

#include <QFileInfo>
#include <QSettings>

namespace qel {

SettingsValue ReadSettingsValue(const QString& settingsFilePath, const char* key) {
    const QFileInfo file(settingsFilePath);
    // A missing file is no error; the caller falls back to its default.
    if (!file.exists()) return {};
    const SettingsValue unreadable{{}, QStringLiteral("Cannot read %1.").arg(settingsFilePath)};
    if (!file.isFile() || !file.isReadable()) return unreadable;
    const QSettings settings(settingsFilePath, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return unreadable;
    return {settings.value(QString::fromLatin1(key)), {}};
}

QString SettingsWord(const QVariant& value) {
    // Any value that is not a string, such as a list, gives an empty word.
    return value.typeId() == QMetaType::QString ? value.toString().toLower() : QString();
}

}  // namespace qel
