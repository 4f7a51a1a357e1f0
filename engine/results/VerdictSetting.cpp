/*
 * Turns the Verdict key of the settings file into a verdict mode, falling back to transport with
 * an error text when the file cannot be read or the word is unknown.
 */
#include "results/VerdictSetting.h"

#include "results/SettingsValue.h"

namespace qel {

VerdictSetting LoadVerdictSetting(const QString& settingsFilePath) {
    const SettingsValue read = ReadSettingsValue(settingsFilePath, kVerdictSettingsKey);
    if (!read.error.isEmpty()) return {VerdictMode::Transport, read.error};
    if (!read.value.isValid()) return {};
    const QString text = SettingsWord(read.value);
    // The accepted words are exactly the texts that VerdictModeText prints for each mode.
    if (text == VerdictModeText(VerdictMode::Transport)) return {VerdictMode::Transport, {}};
    if (text == VerdictModeText(VerdictMode::Strict)) return {VerdictMode::Strict, {}};
    return {VerdictMode::Transport,
            QStringLiteral("%1 in %2 must be transport or strict.")
                .arg(QString::fromLatin1(kVerdictSettingsKey), settingsFilePath)};
}

}  // namespace qel
