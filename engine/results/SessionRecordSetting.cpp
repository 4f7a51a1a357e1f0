/*
 * Turns the SessionRecord key of the settings file into on or off, with an error text when the
 * file cannot be read or the word is unknown.
 */
#include "results/SessionRecordSetting.h"

#include <QStringList>

#include "results/SettingsValue.h"

namespace qel {

SessionRecordSetting LoadSessionRecordSetting(const QString& settingsFilePath) {
    const SettingsValue read = ReadSettingsValue(settingsFilePath, kSessionRecordSettingsKey);
    if (!read.error.isEmpty()) return {false, read.error};
    // A missing file or key gives the default: on, with no error.
    if (!read.value.isValid()) return {};
    const QString text = SettingsWord(read.value);
    static const QStringList on{QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("on"),
                                QStringLiteral("yes")};
    static const QStringList off{QStringLiteral("false"), QStringLiteral("0"),
                                 QStringLiteral("off"), QStringLiteral("no")};
    // SettingsWord lowers the case, so YES matches; a list value gives an empty word and ends in
    // the error.
    if (on.contains(text)) return {true, {}};
    if (off.contains(text)) return {false, {}};
    return {false, QStringLiteral("%1 in %2 must be true or false (1 or 0, on or off, yes or no).")
                       .arg(QString::fromLatin1(kSessionRecordSettingsKey), settingsFilePath)};
}

}  // namespace qel
