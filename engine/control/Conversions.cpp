/*
 * Turns operator text into numbers and numbers into text. ParseInteger reads signed decimal or hex
 * whole numbers, and BoxNumber turns its failure into a BadNumber that names the box.
 * FormatGeneral writes a double with fifteen significant digits, in fixed or exponent notation.
 */
#include "control/Conversions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "control/OperatorError.h"

namespace qel {

namespace {

// Returns -1 for a character that is no digit of `base`; in base 10 the letters a to f give 10 to
// 15, which the last check turns into -1.
int DigitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9') {
        value = u - u'0';
    } else if (u >= u'a' && u <= u'f') {
        value = u - u'a' + 10;
    } else if (u >= u'A' && u <= u'F') {
        value = u - u'A' + 10;
    }
    return value < base ? value : -1;
}

}  // namespace

std::optional<int32_t> ParseInteger(QStringView text) {
    // Only spaces before the sign are skipped, so a blank after the sign or among the digits
    // fails.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    int base = 10;
    // The base prefix follows the sign: "-$1F" gives -31, while "$-1F" fails on its '-'.
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }

    // Empty text, only blanks, or only a sign or prefix ("0x") leaves no digit and fails.
    if (i == text.size()) return std::nullopt;

    // The magnitude may reach 2^31 only for a negative number.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) return std::nullopt;
        magnitude = magnitude * base + digit;
        // Checked after every digit, so the int64 never overflows: "2147483648" fails, while
        // "-2147483648" passes.
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

QString NumberBoxName(NumberBox box) {
    switch (box) {
        case NumberBox::CountDown:
            return QStringLiteral("Count Down Timer");
        case NumberBox::AutoReloadDelay:
            return QStringLiteral("Auto Reload Timer");
        case NumberBox::LoopCount:
            return QStringLiteral("Loop Count");
    }
    // Reached only for a value outside the three named boxes.
    return QString();
}

BadNumber::BadNumber(NumberBox box, const QString& text)
    : OperatorError(QStringLiteral("%1: '%2' is %3")
                        .arg(NumberBoxName(box), text, QLatin1String(kNoNumberFailure))),
      box_(box) {}

int32_t BoxNumber(NumberBox box, const QString& text) {
    if (const auto value = ParseInteger(text)) return *value;
    // For example "Loop Count: 'abc' is not a valid integer value", with the text as typed.
    throw BadNumber(box, text);
}

QString FormatGeneral(double value, const QLocale& locale) {
    constexpr int kPrecision = 15;
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0.0) return QStringLiteral("0");

    // Fifteen significant digits, rounded once; then decide the notation by the exponent.
    char buffer[64];
    // One digit before the point and fourteen after, rounded once: 0.1 becomes
    // "1.00000000000000e-01", giving exponent -1.
    std::snprintf(buffer, sizeof buffer, "%.*e", kPrecision - 1, value);
    std::string text(buffer);
    const auto ePos = text.find('e');
    const int exponent = std::atoi(text.c_str() + ePos + 1);
    std::string digits;
    // Only the mantissa's digits are kept, without sign or point; with trailing zeros dropped, 0.1
    // leaves "1".
    for (std::size_t k = 0; k < ePos; ++k) {
        if (text[k] >= '0' && text[k] <= '9') digits.push_back(text[k]);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // Appended piece by piece: a literal + std::string temporary made GCC 12 at -O3 warn of
    // an overlapping copy that cannot happen.
    std::string out = value < 0 ? "-" : "";
    // 1e-6 gives "1E-6" and 1e15 gives "1E15".
    if (exponent < -5 || exponent >= kPrecision) {
        out += digits.front();
        if (digits.size() > 1) out.append(".").append(digits, 1);
        out.append("E").append(std::to_string(exponent));
    } else if (exponent < 0) {
        // Digits "15" at exponent -3 get two zeros: "0.0015".
        out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    } else {
        // Digits "1234" at exponent 1 give "12.34"; digits "5" at exponent 2 give "500".
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out.append(digits).append(intDigits - digits.size(), '0');
        } else {
            out.append(digits, 0, intDigits).append(".").append(digits, intDigits);
        }
    }
    // The locale's decimal point goes in last; no group separators are added.
    return QString::fromLatin1(out.c_str()).replace(u'.', locale.decimalPoint());
}

}  // namespace qel
