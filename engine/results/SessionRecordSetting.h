#pragma once

#include <QString>

namespace qel {

inline constexpr const char* kSessionRecordSettingsKey = "SessionRecord";

// Whether finished cards go to TestSession.csv, or, when the configured value is unusable,
// a text that says where it came from and what it may be.
struct SessionRecordSetting {
    bool on = true;
    QString error;
};

// The SessionRecord key of the settings file that holds the test PIN (pass
// PinSettingsFilePath()): on when the file or the key is missing; true, 1, on or yes turn
// it on and false, 0, off or no turn it off, in any case. Read at start-up, beside the
// PIN; an error ends the program as an unusable PIN does (status 2).
SessionRecordSetting LoadSessionRecordSetting(const QString& settingsFilePath);

}  // namespace qel
