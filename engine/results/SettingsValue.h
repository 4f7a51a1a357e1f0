#pragma once

#include <QString>
#include <QVariant>

namespace qel {

// One key of the settings file that holds the test PIN, as the start-up reads it: invalid
// when the file or the key is missing; `error` set ("Cannot read PATH.") when the file is
// there and cannot be read.
struct SettingsValue {
    QVariant value;
    QString error;
};

SettingsValue ReadSettingsValue(const QString& settingsFilePath, const char* key);

// The value as text in lower case; empty for a list (a value with a comma), which is no
// word of any setting.
QString SettingsWord(const QVariant& value);

}  // namespace qel
