#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

#include "control/OperatorError.h"

namespace qel {

// Whole number as the operator types it: optional leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "0x" or "0X"; nothing may follow.
// The value must lie in the 32-bit signed range.
std::optional<int32_t> ParseInteger(QStringView text);

// The operator's boxes that must hold a whole number when a card is tested.
enum class NumberBox { CountDown, AutoReloadDelay, LoopCount };

// What the session record (at its command) and the error report call the box: "Loop Count".
QString NumberBoxName(NumberBox box);

// The record's first failure of a card whose box held no whole number.
inline constexpr const char* kNoNumberFailure = "not a valid integer value";

// A box that holds no whole number: "<name>: '<text>' is not a valid integer value".
class BadNumber : public OperatorError {
  public:
    BadNumber(NumberBox box, const QString& text);
    NumberBox box() const noexcept { return box_; }

  private:
    NumberBox box_;
};

// ParseInteger of the box's text, or BadNumber.
int32_t BoxNumber(NumberBox box, const QString& text);

// A number as the general format writes it: up to 15 significant digits, no trailing
// zeros, fixed notation from 0.00001 upwards and an exponent below ("1E-6"), or from
// 1E15 on; the locale's decimal separator (by default the system's).
QString FormatGeneral(double value, const QLocale& locale = QLocale());

}  // namespace qel
