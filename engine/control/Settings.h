#pragma once

#include <QString>
#include <initializer_list>
#include <optional>
#include <vector>

#include "control/PinSetting.h"
#include "results/Verdict.h"

namespace qel {

// The settings file's keys, and the environment variable that stands in for its PIN.
inline constexpr const char* kPinEnvironmentVariable = "QEL_TEST_CARD_PIN";
inline constexpr const char* kPinSettingsKey = "TestCardPin";
inline constexpr const char* kSessionRecordSettingsKey = "SessionRecord";
inline constexpr const char* kVerdictSettingsKey = "Verdict";
inline constexpr const char* kRecordDatabaseSettingsKey = "RecordDatabase";
inline constexpr const char* kScriptSettingsKey = "Script";

// What a problem is a problem of: the file as a whole ("Cannot read PATH."), or one key.
enum class Setting { File, TestCardPin, SessionRecord, Verdict, RecordDatabase };

struct SettingProblem {
    Setting setting;
    // Where the value came from and what it may be, never the value itself (a PIN):
    // "Verdict in PATH must be transport or strict."
    QString words;
};

// Everything the settings file (and the environment) tells the window and the runner, read
// once at start-up. A key that is missing keeps its default; one whose value is unusable
// keeps it too, with a problem, which ends the program before it tests anything.
struct Settings {
    QString file;  // the path read
    // QEL_TEST_CARD_PIN when set, else TestCardPin, else the delivered cards' PIN.
    TestCardPin pin = TestCardPin::Default();
    // SessionRecord: true, 1, on or yes, or false, 0, off or no, in any case.
    bool sessionRecord = true;
    // Verdict: transport or strict, in any case.
    VerdictMode verdictMode = VerdictMode::Transport;
    // RecordDatabase as written (several hosts joined by commas again); empty for none. The
    // record database's side reads it (RecordDatabaseSetting).
    QString recordDatabase;
    // Script: the path of the command script the window's cards run, as written (relative
    // to the working folder); empty for the built-in script. The window reads the file.
    QString script;
};

struct LoadedSettings {
    Settings settings;
    // In the order a start-up tells them: the environment's PIN, the file, then its keys
    // in the order of Setting.
    std::vector<SettingProblem> problems;

    // The first problem of the file or of one of the settings a program uses; none when
    // it may start.
    std::optional<QString> firstProblem(std::initializer_list<Setting> used) const;
};

// $XDG_CONFIG_HOME/qelpcsctest/settings.ini, or ~/.config/qelpcsctest/settings.ini when
// XDG_CONFIG_HOME is unset or empty.
QString SettingsFilePath();

// The settings from the environment and SettingsFilePath(). Never from the command line.
LoadedSettings LoadSettings();

// The same rule over given sources: the environment's PIN when set, and a file.
LoadedSettings ReadSettings(const std::optional<QString>& pinEnvironment, const QString& path);

}  // namespace qel
