/*
 * Reads the loop count box and steps the auto-reload countdown. An empty box and a count of zero
 * or less both fall back to 3, and a count above 99 is capped.
 */
#include "results/LoopSettings.h"

#include "control/Conversions.h"

namespace qel {

int32_t LoopCountNumber(const QString& text) {
    return text.isEmpty() ? kDefaultLoopCount : BoxNumber(NumberBox::LoopCount, text);
}

LoopCountSetting CheckLoopCount(const QString& text) {
    const int32_t value = LoopCountNumber(text);
    if (value > kMaxLoopCount) return {kMaxLoopCount, QString::number(kMaxLoopCount)};
    if (value <= 0) return {kDefaultLoopCount, QString::number(kDefaultLoopCount)};
    return {value, std::nullopt};
}

AutoReloadStep NextAutoReloadStep(bool autoReloadTicked, int32_t& secondsLeft) {
    if (!autoReloadTicked) return AutoReloadStep::Stop;
    if (secondsLeft > 0) {
        // Starting from 5, ticks show 4 down to 0, and the sixth tick reloads.
        --secondsLeft;
        return AutoReloadStep::Show;
    }
    return AutoReloadStep::Reload;
}

QString SecondsText(int32_t seconds) {
    return QStringLiteral("%1 Sec").arg(seconds);
}

}  // namespace qel
