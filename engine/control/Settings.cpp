/*
 * Builds the start-up settings from the PIN environment variable and an INI file read by
 * QSettings. Each checked key goes through Take with a reader that turns the QVariant into a
 * value, or into a problem naming the key and the file, so a default survives a bad value.
 * Problems pile up in LoadedSettings in the order they are found, and firstProblem picks the first
 * one that matters to a given program.
 */
#include "control/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>

#include "Result.h"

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
    // QSettings gives a QStringList for a value with commas, so only a plain string is lowered.
    // For example, "Strict" becomes "strict", while "a,b" becomes empty.
    return value.typeId() == QMetaType::QString ? value.toString().toLower() : QString();
}

Result<TestCardPin> ReadPin(const QVariant& value, const QString& path) {
    // A value with a comma reads as a list; it is no PIN either way.
    const auto pin = value.typeId() == QMetaType::QString ? TestCardPin::FromText(value.toString())
                                                          : std::nullopt;
    if (pin) return *pin;
    return Result<TestCardPin>::Failure(DigitsRule(InFile(kPinSettingsKey, path)));
}

Result<bool> ReadSessionRecord(const QVariant& value, const QString& path) {
    static const QStringList on{QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("on"),
                                QStringLiteral("yes")};
    static const QStringList off{QStringLiteral("false"), QStringLiteral("0"),
                                 QStringLiteral("off"), QStringLiteral("no")};
    const QString word = Word(value);
    // The match ignores case because Word lowered the text: "YES" and "On" both give true. Any
    // other word, an empty one included, is a problem.
    if (on.contains(word)) return true;
    if (off.contains(word)) return false;
    return Result<bool>::Failure(
        QStringLiteral("%1 must be true or false (1 or 0, on or off, yes or no).")
            .arg(InFile(kSessionRecordSettingsKey, path)));
}

Result<VerdictMode> ReadVerdict(const QVariant& value, const QString& path) {
    const QString word = Word(value);
    // Each mode's text is compared with the lowered word, so the case written in the file does not
    // matter.
    for (const VerdictMode mode : {VerdictMode::Transport, VerdictMode::Strict}) {
        if (word == VerdictModeText(mode)) return mode;
    }
    return Result<VerdictMode>::Failure(
        QStringLiteral("%1 must be transport or strict.").arg(InFile(kVerdictSettingsKey, path)));
}

// A value as it was written, a list joined by its commas again.
QString Text(const QVariant& value) {
    // For example, host1,host2 comes back from QSettings as two items and is joined into
    // "host1,host2" again.
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                    : value.toString();
}

// A key of the file: missing keeps the default; unusable keeps it too, with the problem.
template <class T>
void Take(const QSettings& ini, const char* key, Setting setting,
          Result<T> (*read)(const QVariant&, const QString&), T& into, LoadedSettings& loaded) {
    const QVariant value = ini.value(Key(key));
    // An absent key gives an invalid QVariant, which leaves the default in `into` and adds no
    // problem.
    if (!value.isValid()) return;
    const Result<T> result = read(value, loaded.settings.file);
    if (result) {
        into = *result;
    } else {
        loaded.problems.push_back({setting, result.error()});
    }
}

}  // namespace

std::optional<QString> LoadedSettings::firstProblem(std::initializer_list<Setting> used) const {
    for (const SettingProblem& problem : problems) {
        // A problem of the whole file stops every program, whatever settings it uses. A key's
        // problem stops a program only when that setting is in `used`.
        if (problem.setting == Setting::File ||
            std::find(used.begin(), used.end(), problem.setting) != used.end()) {
            return problem.words;
        }
    }
    return std::nullopt;
}

QString SettingsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset and an empty XDG_CONFIG_HOME both fall back to .config in the home folder.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qelpcsctest/settings.ini");
}

LoadedSettings ReadSettings(const std::optional<QString>& pinEnvironment, const QString& path) {
    LoadedSettings loaded;
    loaded.settings.file = path;
    // An environment PIN that is set but unusable is recorded as a problem, and the default PIN
    // stays.
    if (pinEnvironment) {
        if (const auto pin = TestCardPin::FromText(*pinEnvironment)) {
            loaded.settings.pin = *pin;
        } else {
            loaded.problems.push_back(
                {Setting::TestCardPin, DigitsRule(Key(kPinEnvironmentVariable))});
        }
    }
    const QFileInfo file(path);
    // A missing file is no problem: all defaults stand, beside any environment problem already
    // recorded.
    if (!file.exists()) return loaded;
    // The same words serve a path that is not a readable regular file and a file QSettings fails
    // to read.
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
    Settings& settings = loaded.settings;
    // A set environment variable overrides TestCardPin, even when its own value was unusable, so
    // the file's PIN is never read then.
    if (!pinEnvironment)
        Take(ini, kPinSettingsKey, Setting::TestCardPin, &ReadPin, settings.pin, loaded);
    Take(ini, kSessionRecordSettingsKey, Setting::SessionRecord, &ReadSessionRecord,
         settings.sessionRecord, loaded);
    Take(ini, kVerdictSettingsKey, Setting::Verdict, &ReadVerdict, settings.verdictMode, loaded);
    // The file's format reads a value with commas (several hosts, a path) as a list.
    settings.recordDatabase = Text(ini.value(Key(kRecordDatabaseSettingsKey)));
    settings.script = Text(ini.value(Key(kScriptSettingsKey)));
    return loaded;
}

LoadedSettings LoadSettings() {
    std::optional<QString> pin;
    // A variable that is set but empty still counts as given and is read as the PIN source.
    if (qEnvironmentVariableIsSet(kPinEnvironmentVariable))
        pin = qEnvironmentVariable(kPinEnvironmentVariable);
    return ReadSettings(pin, SettingsFilePath());
}

}  // namespace qel
