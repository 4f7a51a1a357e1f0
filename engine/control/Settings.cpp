#include "control/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>

namespace qel {

namespace {

QString Key(const char* key) {
    return QString::fromLatin1(key);
}

QString InFile(const char* key, const QString& path) {
    return QStringLiteral("%1 in %2").arg(Key(key), path);
}

QString DigitsRule(const QString& source) {
    return QStringLiteral("%1 must hold exactly eight ASCII digits (0-9).").arg(source);
}

// The value as text in lower case; empty for a list (a value with a comma), which is no
// word of any setting.
QString Word(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString().toLower() : QString();
}

void ReadPin(const QVariant& value, const QString& path, LoadedSettings& loaded) {
    if (!value.isValid()) return;
    // A value with a comma reads as a list; it is no PIN either way.
    const auto pin = value.typeId() == QMetaType::QString ? TestCardPin::FromText(value.toString())
                                                          : std::nullopt;
    if (pin) {
        loaded.settings.pin = *pin;
    } else {
        loaded.problems.push_back(
            {Setting::TestCardPin, DigitsRule(InFile(kPinSettingsKey, path))});
    }
}

void ReadSessionRecord(const QVariant& value, const QString& path, LoadedSettings& loaded) {
    if (!value.isValid()) return;
    static const QStringList on{QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("on"),
                                QStringLiteral("yes")};
    static const QStringList off{QStringLiteral("false"), QStringLiteral("0"),
                                 QStringLiteral("off"), QStringLiteral("no")};
    const QString word = Word(value);
    if (on.contains(word) || off.contains(word)) {
        loaded.settings.sessionRecord = on.contains(word);
        return;
    }
    loaded.problems.push_back(
        {Setting::SessionRecord,
         QStringLiteral("%1 must be true or false (1 or 0, on or off, yes or no).")
             .arg(InFile(kSessionRecordSettingsKey, path))});
}

void ReadVerdict(const QVariant& value, const QString& path, LoadedSettings& loaded) {
    if (!value.isValid()) return;
    const QString word = Word(value);
    for (const VerdictMode mode : {VerdictMode::Transport, VerdictMode::Strict}) {
        if (word == VerdictModeText(mode)) {
            loaded.settings.verdictMode = mode;
            return;
        }
    }
    loaded.problems.push_back(
        {Setting::Verdict,
         QStringLiteral("%1 must be transport or strict.").arg(InFile(kVerdictSettingsKey, path))});
}

}  // namespace

std::optional<QString> LoadedSettings::firstProblem(std::initializer_list<Setting> used) const {
    for (const SettingProblem& problem : problems) {
        if (problem.setting == Setting::File ||
            std::find(used.begin(), used.end(), problem.setting) != used.end()) {
            return problem.words;
        }
    }
    return std::nullopt;
}

QString SettingsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qelpcsctest/settings.ini");
}

LoadedSettings ReadSettings(const std::optional<QString>& pinEnvironment, const QString& path) {
    LoadedSettings loaded;
    loaded.settings.file = path;
    if (pinEnvironment) {
        if (const auto pin = TestCardPin::FromText(*pinEnvironment)) {
            loaded.settings.pin = *pin;
        } else {
            loaded.problems.push_back(
                {Setting::TestCardPin, DigitsRule(Key(kPinEnvironmentVariable))});
        }
    }
    const QFileInfo file(path);
    if (!file.exists()) return loaded;
    const SettingProblem unreadable{Setting::File, QStringLiteral("Cannot read %1.").arg(path)};
    if (!file.isFile() || !file.isReadable()) {
        loaded.problems.push_back(unreadable);
        return loaded;
    }
    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        loaded.problems.push_back(unreadable);
        return loaded;
    }
    if (!pinEnvironment) ReadPin(ini.value(Key(kPinSettingsKey)), path, loaded);
    ReadSessionRecord(ini.value(Key(kSessionRecordSettingsKey)), path, loaded);
    ReadVerdict(ini.value(Key(kVerdictSettingsKey)), path, loaded);
    // The file's format reads a value with commas (several hosts) as a list.
    const QVariant database = ini.value(Key(kRecordDatabaseSettingsKey));
    loaded.settings.recordDatabase = database.typeId() == QMetaType::QStringList
                                         ? database.toStringList().join(u',')
                                         : database.toString();
    return loaded;
}

LoadedSettings LoadSettings() {
    std::optional<QString> pin;
    if (qEnvironmentVariableIsSet(kPinEnvironmentVariable))
        pin = qEnvironmentVariable(kPinEnvironmentVariable);
    return ReadSettings(pin, SettingsFilePath());
}

}  // namespace qel
