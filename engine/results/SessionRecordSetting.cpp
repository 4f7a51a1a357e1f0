#include "results/SessionRecordSetting.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace qel {

SessionRecordSetting LoadSessionRecordSetting(const QString& settingsFilePath) {
    const QFileInfo file(settingsFilePath);
    if (!file.exists()) return {};
    const SessionRecordSetting unreadable{false,
                                          QStringLiteral("Cannot read %1.").arg(settingsFilePath)};
    if (!file.isFile() || !file.isReadable()) return unreadable;
    const QSettings settings(settingsFilePath, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return unreadable;

    const QVariant value = settings.value(QString::fromLatin1(kSessionRecordSettingsKey));
    if (!value.isValid()) return {};
    // A value with a comma reads as a list: no switch either way.
    const QString text =
        value.typeId() == QMetaType::QString ? value.toString().toLower() : QString();
    static const QStringList on{QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("on"),
                                QStringLiteral("yes")};
    static const QStringList off{QStringLiteral("false"), QStringLiteral("0"),
                                 QStringLiteral("off"), QStringLiteral("no")};
    if (on.contains(text)) return {true, {}};
    if (off.contains(text)) return {false, {}};
    return {false, QStringLiteral("%1 in %2 must be true or false (1 or 0, on or off).")
                       .arg(QString::fromLatin1(kSessionRecordSettingsKey), settingsFilePath)};
}

}  // namespace qel
