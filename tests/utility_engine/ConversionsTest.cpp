#include <gtest/gtest.h>

#include <iomanip>
#include <optional>
#include <ostream>

#include "QtPrinting.h"
#include "control/Conversions.h"
#include "control/OperatorError.h"

namespace {

struct IntegerCase {
    const char* text;
    std::optional<int32_t> value;
};

void PrintTo(const IntegerCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class WholeNumberText : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(WholeNumberText, ConvertsOrRejects) {
    const IntegerCase& c = GetParam();
    EXPECT_EQ(qel::ParseInteger(QString::fromLatin1(c.text)), c.value)
        << "text: '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, WholeNumberText,
    ::testing::Values(
        IntegerCase{"3", 3}, IntegerCase{"99", 99}, IntegerCase{"007", 7}, IntegerCase{"  12", 12},
        IntegerCase{"+5", 5}, IntegerCase{"-5", -5}, IntegerCase{" -0", 0}, IntegerCase{"$1F", 31},
        IntegerCase{"0x1f", 31}, IntegerCase{"0X10", 16}, IntegerCase{"-$10", -16},
        IntegerCase{"2147483647", 2147483647}, IntegerCase{"-2147483648", INT32_MIN},
        IntegerCase{"$7FFFFFFF", INT32_MAX},
        // Rejected: nothing to convert, stray characters, out of range.
        IntegerCase{"", std::nullopt}, IntegerCase{" ", std::nullopt},
        IntegerCase{"-", std::nullopt}, IntegerCase{"+", std::nullopt},
        IntegerCase{"$", std::nullopt}, IntegerCase{"0x", std::nullopt},
        IntegerCase{"a", std::nullopt}, IntegerCase{"1a", std::nullopt},
        IntegerCase{"12 ", std::nullopt}, IntegerCase{"1 2", std::nullopt},
        IntegerCase{"--1", std::nullopt}, IntegerCase{"- 1", std::nullopt},
        IntegerCase{"1.0", std::nullopt}, IntegerCase{"\t1", std::nullopt},
        IntegerCase{"2147483648", std::nullopt}, IntegerCase{"-2147483649", std::nullopt},
        IntegerCase{"$80000000", std::nullopt}, IntegerCase{"99999999999999999999", std::nullopt}));

TEST(StrToInt, RaisesTheOperatorErrorWithTheTextAsTyped) {
    EXPECT_EQ(qel::StrToInt(QStringLiteral(" 42")), 42);
    for (const char* text : {"", "x", "-", "12 "}) {
        try {
            qel::StrToInt(QString::fromLatin1(text));
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const qel::OperatorError& error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("'%1' is not a valid integer value").arg(QLatin1String(text)));
        }
    }
}

struct FormatCase {
    double value;
    const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << std::setprecision(17) << c.value << " as " << c.text;
}

class GeneralNumberFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GeneralNumberFormat, WritesFifteenSignificantDigitsWithoutTrailingZeros) {
    EXPECT_EQ(qel::FormatGeneral(GetParam().value, QLocale::c()).toStdString(), GetParam().text);
}

// The separator is the locale's; the default locale stands for the system's.
TEST(LocaleNumberFormat, WritesTheDecimalSeparatorOfTheLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(qel::FormatGeneral(0.0123456, german), QStringLiteral("0,0123456"));
    EXPECT_EQ(qel::FormatGeneral(-1.2345e-6, german), QStringLiteral("-1,2345E-6"));
    EXPECT_EQ(qel::FormatGeneral(10.0, german), QStringLiteral("10"));

    const QLocale previous;
    QLocale::setDefault(german);
    EXPECT_EQ(qel::FormatGeneral(2.5), QStringLiteral("2,5"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(qel::FormatGeneral(2.5), QStringLiteral("2.5"));
    QLocale::setDefault(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, GeneralNumberFormat,
    ::testing::Values(FormatCase{0.0, "0"}, FormatCase{1.0, "1"}, FormatCase{2.5, "2.5"},
                      FormatCase{10.0, "10"}, FormatCase{-3.25, "-3.25"}, FormatCase{0.1, "0.1"},
                      FormatCase{1.0 / 3.0, "0.333333333333333"},
                      FormatCase{2.0 / 3.0, "0.666666666666667"},
                      FormatCase{123.456789012345678, "123.456789012346"},
                      FormatCase{0.0123456, "0.0123456"},
                      // Fixed notation reaches down to 0.00001, an exponent below.
                      FormatCase{0.00001, "0.00001"}, FormatCase{0.000012345, "0.000012345"},
                      FormatCase{0.000001, "1E-6"}, FormatCase{0.0000012345, "1.2345E-6"},
                      FormatCase{999999999999999.0, "999999999999999"}, FormatCase{1e15, "1E15"},
                      FormatCase{1.5e20, "1.5E20"},
                      // Rounding to fifteen digits can carry into a new leading digit.
                      FormatCase{9.9999999999999995, "10"}));

}  // namespace
