#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace qel {

inline constexpr int32_t kDefaultLoopCount = 3;
inline constexpr int32_t kMaxLoopCount = 99;

// What a new loop count text means: the count to use and, when the text is out of range,
// the text that replaces it.
struct LoopCountSetting {
    int32_t loopCount;
    std::optional<QString> correctedText;
};

// Empty text keeps the field empty and counts 3; above 99 becomes "99"; 0 or less becomes
// "3". Throws BadNumber when the text is no whole number.
LoopCountSetting CheckLoopCount(const QString& text);

// The number a loop count text stands for, as typed: an empty box counts 3, as its edit
// does. Throws BadNumber when the text is no whole number.
int32_t LoopCountNumber(const QString& text);

// One tick of the auto-reload countdown.
enum class AutoReloadStep { Stop, Show, Reload };
// Not ticked: stop. Seconds left: count one down (to show). None left: reload.
AutoReloadStep NextAutoReloadStep(bool autoReloadTicked, int32_t& secondsLeft);

// "<n> Sec", the text of every countdown the operator sees.
QString SecondsText(int32_t seconds);

}  // namespace qel
