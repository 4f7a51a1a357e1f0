#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "control/PinSetting.h"
#include "results/VerdictSetting.h"

namespace {

using qel::ResolveTestCardPin;

std::string Digits(const qel::PinLoadResult& result) {
    return result.pin ? std::string(result.pin->bytes().data(), 8) : std::string();
}

class PinSettingTest : public ::testing::Test {
  protected:
    QString WriteSettings(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("settings.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QString Missing() const { return dir_.filePath(QStringLiteral("none.ini")); }

    QTemporaryDir dir_;
};

TEST_F(PinSettingTest, TakesTheEnvironmentFirstThenTheFileThenTheDefault) {
    const QString file = WriteSettings("TestCardPin=11112222\n");
    EXPECT_EQ(Digits(ResolveTestCardPin(QStringLiteral("12345678"), file)), "12345678");
    EXPECT_EQ(Digits(ResolveTestCardPin(std::nullopt, file)), "11112222");
    EXPECT_EQ(Digits(ResolveTestCardPin(std::nullopt, Missing())), "47205938");
    EXPECT_EQ(Digits(ResolveTestCardPin(std::nullopt, WriteSettings("[General]\nOther=1\n"))),
              "47205938");
    EXPECT_EQ(Digits(ResolveTestCardPin(std::nullopt,
                                        WriteSettings("[General]\nTestCardPin=00000009\n"))),
              "00000009");
}

TEST_F(PinSettingTest, RejectsAnythingButEightAsciiDigitsWithoutEchoingTheValue) {
    for (const char* value : {"", "1234567", "123456789", "1234567a", " 12345678", "1234-678",
                              "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8"}) {
        SCOPED_TRACE(::testing::Message() << "'" << value << "'");
        const QString text = QString::fromUtf8(value);
        const auto fromEnvironment = ResolveTestCardPin(text, Missing());
        EXPECT_FALSE(fromEnvironment.pin);
        EXPECT_TRUE(fromEnvironment.error.contains(QStringLiteral("QEL_TEST_CARD_PIN")));
        if (!text.isEmpty()) {
            EXPECT_FALSE(fromEnvironment.error.contains(text));
        }

        // The file's format trims blanks around a value, as it does for every key.
        if (text.trimmed() != text) continue;
        const auto fromFile = ResolveTestCardPin(
            std::nullopt, WriteSettings("TestCardPin=" + QByteArray(value) + "\n"));
        EXPECT_FALSE(fromFile.pin);
        EXPECT_TRUE(fromFile.error.contains(QStringLiteral("TestCardPin")));
    }
    // A value with a comma reads as a list in the file's format.
    EXPECT_FALSE(ResolveTestCardPin(std::nullopt, WriteSettings("TestCardPin=1234,5678\n")).pin);
}

// The Verdict key shares the PIN's file: transport unless it says strict, and any other
// value stops the start-up rather than testing by a rule nobody asked for.
TEST_F(PinSettingTest, TheVerdictKeyIsTransportOrStrictInAnyCase) {
    using qel::VerdictMode;
    const struct {
        const char* content;
        VerdictMode mode;
        bool usable;
    } cases[] = {
        {"[General]\nTestCardPin=47205931\n", VerdictMode::Transport, true},
        {"[General]\nVerdict=transport\n", VerdictMode::Transport, true},
        {"[General]\nVerdict=strict\n", VerdictMode::Strict, true},
        {"[General]\nVerdict=STRICT\n", VerdictMode::Strict, true},
        {"[General]\nVerdict=bogus\n", VerdictMode::Transport, false},
        {"[General]\nVerdict=\n", VerdictMode::Transport, false},
        {"[General]\nVerdict=strict,transport\n", VerdictMode::Transport, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const QString path = WriteSettings(c.content);
        const qel::VerdictSetting setting = qel::LoadVerdictSetting(path);
        EXPECT_EQ(setting.mode, c.mode);
        EXPECT_EQ(setting.error.isEmpty(), c.usable) << setting.error.toStdString();
        if (!c.usable) {
            EXPECT_EQ(setting.error,
                      QStringLiteral("Verdict in %1 must be transport or strict.").arg(path));
        }
    }
    EXPECT_EQ(qel::LoadVerdictSetting(Missing()).mode, VerdictMode::Transport);
    EXPECT_TRUE(qel::LoadVerdictSetting(Missing()).error.isEmpty());
}

TEST(PinSettingsFile, FollowsXdgConfigHomeAndFallsBackToDotConfig) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(qel::PinSettingsFilePath(), QStringLiteral("/cfg/qelpcsctest/settings.ini"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(
        qel::PinSettingsFilePath().endsWith(QStringLiteral("/.config/qelpcsctest/settings.ini")));
    if (wasSet) qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
