#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace qel {

// Whole number as the operator types it: optional leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "0x" or "0X"; nothing may follow.
// The value must lie in the 32-bit signed range.
std::optional<int32_t> ParseInteger(QStringView text);

// ParseInteger, or an OperatorError "'<text>' is not a valid integer value".
int32_t StrToInt(const QString& text);

// A number as the general format writes it: up to 15 significant digits, no trailing
// zeros, fixed notation from 0.00001 upwards and an exponent below ("1E-6"), or from
// 1E15 on; the locale's decimal separator (by default the system's).
QString FormatGeneral(double value, const QLocale& locale = QLocale());

}  // namespace qel
