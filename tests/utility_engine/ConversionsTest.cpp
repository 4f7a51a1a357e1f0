/*
 * Tests the number rules the operator's boxes depend on: which typed texts `ParseInteger` accepts,
 * the `BadNumber` error `BoxNumber` raises with the box and the raw text, and `FormatGeneral`'s
 * fifteen-significant-digit output in the C locale and with a locale's decimal separator.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <optional>
#include <sstream>
#include <string>

#include "QtPrinting.h"
#include "control/Conversions.h"
#include "control/OperatorError.h"

namespace {

// An empty `value` marks a text that must be rejected.
struct IntegerCase {
    const char* text;
    std::optional<int32_t> value;
};

// Whole numbers as the operator may type them, and texts that are none.
TEST(WholeNumberText, ConvertsOrRejects) {
    // Accepted: leading blanks, but not tabs; one sign; decimal; hex after "$", "0x" or "0X", with
    // a sign before the prefix. Trailing blanks, inner blanks, fractions and anything outside
    // int32 fail. "$80000000" is rejected rather than read as a negative number.
    const IntegerCase cases[] = {{"3", 3},
                                 {"99", 99},
                                 {"007", 7},
                                 {"  12", 12},
                                 {"+5", 5},
                                 {"-5", -5},
                                 {" -0", 0},
                                 {"$1F", 31},
                                 {"0x1f", 31},
                                 {"0X10", 16},
                                 {"-$10", -16},
                                 {"2147483647", 2147483647},
                                 {"-2147483648", INT32_MIN},
                                 {"$7FFFFFFF", INT32_MAX},
                                 // Rejected: nothing to convert, stray characters, out of range.
                                 {"", std::nullopt},
                                 {" ", std::nullopt},
                                 {"-", std::nullopt},
                                 {"+", std::nullopt},
                                 {"$", std::nullopt},
                                 {"0x", std::nullopt},
                                 {"a", std::nullopt},
                                 {"1a", std::nullopt},
                                 {"12 ", std::nullopt},
                                 {"1 2", std::nullopt},
                                 {"--1", std::nullopt},
                                 {"- 1", std::nullopt},
                                 {"1.0", std::nullopt},
                                 {"\t1", std::nullopt},
                                 {"2147483648", std::nullopt},
                                 {"-2147483649", std::nullopt},
                                 {"$80000000", std::nullopt},
                                 {"99999999999999999999", std::nullopt}};
    for (const IntegerCase& c : cases) {
        // The quotes make the blank and empty texts visible in a failure message.
        SCOPED_TRACE(std::string("text: '") + c.text + "'");
        EXPECT_EQ(qel::ParseInteger(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(BoxNumber, RaisesTheErrorWithTheBoxAndTheTextAsTyped) {
    EXPECT_EQ(qel::BoxNumber(qel::NumberBox::LoopCount, QStringLiteral(" 42")), 42);
    const struct {
        qel::NumberBox box;
        const char* name;
    } boxes[] = {{qel::NumberBox::CountDown, "Count Down Timer"},
                 {qel::NumberBox::AutoReloadDelay, "Auto Reload Timer"},
                 {qel::NumberBox::LoopCount, "Loop Count"}};
    for (const auto& b : boxes) {
        // The empty text and the lone quote appear verbatim in the message, with no escaping or
        // trimming.
        for (const char* text : {"", "x", "-", "12 ", "'"}) {
            try {
                qel::BoxNumber(b.box, QString::fromLatin1(text));
                ADD_FAILURE() << "no error for '" << text << "'";
            } catch (const qel::BadNumber& error) {
                EXPECT_EQ(error.box(), b.box);
                EXPECT_EQ(error.message(), QStringLiteral("%1: '%2' is not a valid integer value")
                                               .arg(QLatin1String(b.name), QLatin1String(text)));
            }
        }
    }
}

struct FormatCase {
    double value;
    const char* text;
};

// Digits beyond fifteen are rounded and trailing zeros dropped. The exponent is written as "E"
// with no plus sign or padding. 999999999999999 has fifteen digits and stays fixed, while 1e15
// switches to an exponent.
TEST(GeneralNumberFormat, WritesFifteenSignificantDigitsWithoutTrailingZeros) {
    const FormatCase cases[] = {{0.0, "0"},
                                {1.0, "1"},
                                {2.5, "2.5"},
                                {10.0, "10"},
                                {-3.25, "-3.25"},
                                {0.1, "0.1"},
                                {1.0 / 3.0, "0.333333333333333"},
                                {2.0 / 3.0, "0.666666666666667"},
                                {123.456789012345678, "123.456789012346"},
                                {0.0123456, "0.0123456"},
                                // Fixed notation reaches down to 0.00001, an exponent below.
                                {0.00001, "0.00001"},
                                {0.000012345, "0.000012345"},
                                {0.000001, "1E-6"},
                                {0.0000012345, "1.2345E-6"},
                                {999999999999999.0, "999999999999999"},
                                {1e15, "1E15"},
                                {1.5e20, "1.5E20"},
                                // Rounding to fifteen digits can carry into a new leading digit.
                                {9.9999999999999995, "10"}};
    for (const FormatCase& c : cases) {
        std::ostringstream row;
        // Seventeen digits show the exact double in the trace, so 9.9999999999999995 is seen as
        // distinct from its rounded "10".
        row << std::setprecision(17) << c.value << " as " << c.text;
        SCOPED_TRACE(row.str());
        EXPECT_EQ(qel::FormatGeneral(c.value, QLocale::c()).toStdString(), c.text);
    }
}

// The separator is the locale's; the default locale stands for the system's.
TEST(LocaleNumberFormat, WritesTheDecimalSeparatorOfTheLocale) {
    // The locale's comma is used in both fixed and exponent form, and a whole number gets no
    // separator.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(qel::FormatGeneral(0.0123456, german), QStringLiteral("0,0123456"));
    EXPECT_EQ(qel::FormatGeneral(-1.2345e-6, german), QStringLiteral("-1,2345E-6"));
    EXPECT_EQ(qel::FormatGeneral(10.0, german), QStringLiteral("10"));

    // The default locale is saved and set back so later tests see it unchanged. The `EXPECT`s do
    // not stop the test early, so the restore runs even when one fails.
    const QLocale previous;
    QLocale::setDefault(german);
    EXPECT_EQ(qel::FormatGeneral(2.5), QStringLiteral("2,5"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(qel::FormatGeneral(2.5), QStringLiteral("2.5"));
    QLocale::setDefault(previous);
}

}  // namespace
