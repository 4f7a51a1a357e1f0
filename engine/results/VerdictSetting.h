#pragma once

#include <QString>

#include "results/Verdict.h"

namespace qel {

inline constexpr const char* kVerdictSettingsKey = "Verdict";

// The verdict mode the window tests with, or, when the configured value is unusable, a
// text that says where it came from and what it may be.
struct VerdictSetting {
    VerdictMode mode = VerdictMode::Transport;
    QString error;
};

// The Verdict key of the settings file that holds the test PIN (pass PinSettingsFilePath()):
// transport when the file or the key is missing; "transport" or "strict", in any case. Read
// at start-up beside the PIN; an error ends the program as an unusable PIN does.
VerdictSetting LoadVerdictSetting(const QString& settingsFilePath);

}  // namespace qel
