/*
 * Tests how the settings reading takes the card PIN from the environment or a settings file, and
 * how it handles the Verdict key. It also covers how one reading collects every problem, which
 * problem a program reports for the settings it uses, and where the settings file lives.
 * ReadSettings gets the environment's PIN as an optional text and the file's path. The fixture
 * writes files into a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "control/Settings.h"

namespace {

using qel::Setting;

// The PIN a program would test with; none when the PIN stops its start.
std::string Digits(const qel::LoadedSettings& loaded) {
    // Copies exactly eight bytes from the PIN's storage, or gives an empty string when the PIN
    // setting has a problem.
    return loaded.firstProblem({Setting::TestCardPin})
               ? std::string()
               : std::string(loaded.settings.pin.bytes().data(), 8);
}

// Empty text stands for no problem with the PIN.
QString PinProblem(const qel::LoadedSettings& loaded) {
    return loaded.firstProblem({Setting::TestCardPin}).value_or(QString());
}

class PinSettingTest : public ::testing::Test {
  protected:
    // Every call overwrites the same settings.ini, so a path returned earlier now holds the newest
    // content.
    QString WriteSettings(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("settings.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // A path in the temporary folder that no test creates, for the missing-file cases.
    QString Missing() const { return dir_.filePath(QStringLiteral("none.ini")); }

    QTemporaryDir dir_;
};

// Without an environment value, the file's key is used whether it sits at top level or under
// [General]. A missing file, or one without the key, gives the default.
TEST_F(PinSettingTest, TakesTheEnvironmentFirstThenTheFileThenTheDefault) {
    const QString file = WriteSettings("TestCardPin=11112222\n");
    EXPECT_EQ(Digits(qel::ReadSettings(QStringLiteral("12345678"), file)), "12345678");
    EXPECT_EQ(Digits(qel::ReadSettings(std::nullopt, file)), "11112222");
    EXPECT_EQ(Digits(qel::ReadSettings(std::nullopt, Missing())), "47205938");
    EXPECT_EQ(Digits(qel::ReadSettings(std::nullopt, WriteSettings("[General]\nOther=1\n"))),
              "47205938");
    EXPECT_EQ(
        Digits(qel::ReadSettings(std::nullopt, WriteSettings("[General]\nTestCardPin=00000009\n"))),
        "00000009");
}

// Every rejected value gives one fixed message, so the value itself never appears in it. Values
// with blanks at either end are only tried through the environment, since the file format would
// trim them.
TEST_F(PinSettingTest, RejectsAnythingButEightAsciiDigitsWithoutEchoingTheValue) {
    for (const char* value : {"", "1234567", "123456789", "1234567a", " 12345678", "1234-678",
                              "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8"}) {
        SCOPED_TRACE(::testing::Message() << "'" << value << "'");
        const QString text = QString::fromUtf8(value);
        const QString fromEnvironment = PinProblem(qel::ReadSettings(text, Missing()));
        EXPECT_EQ(fromEnvironment,
                  QStringLiteral("QEL_TEST_CARD_PIN must hold exactly eight ASCII digits (0-9)."));

        // The file's format trims blanks around a value, as it does for every key.
        if (text.trimmed() != text) continue;
        const QString file = WriteSettings("TestCardPin=" + QByteArray(value) + "\n");
        EXPECT_EQ(PinProblem(qel::ReadSettings(std::nullopt, file)),
                  QStringLiteral("TestCardPin in %1 must hold exactly eight ASCII digits (0-9).")
                      .arg(file));
    }
    // A value with a comma reads as a list in the file's format.
    EXPECT_EQ(Digits(qel::ReadSettings(std::nullopt, WriteSettings("TestCardPin=1234,5678\n"))),
              "");
}

// The Verdict key shares the PIN's file: transport unless it says strict, and any other
// value stops the start-up rather than testing by a rule nobody asked for.
TEST_F(PinSettingTest, TheVerdictKeyIsTransportOrStrictInAnyCase) {
    using qel::VerdictMode;
    // Each case gives the mode the reading ends with and whether Verdict is usable. A failing
    // value leaves the mode at transport and adds a problem naming the file. Case does not matter,
    // and a comma turns the value into a list, which fails.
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
        const qel::LoadedSettings loaded = qel::ReadSettings(std::nullopt, path);
        EXPECT_EQ(loaded.settings.verdictMode, c.mode);
        const QString problem = loaded.firstProblem({Setting::Verdict}).value_or(QString());
        EXPECT_EQ(problem.isEmpty(), c.usable) << problem.toStdString();
        if (!c.usable) {
            EXPECT_EQ(problem,
                      QStringLiteral("Verdict in %1 must be transport or strict.").arg(path));
        }
    }
    // Without a file the mode is transport and the reading holds no problems at all.
    EXPECT_EQ(qel::ReadSettings(std::nullopt, Missing()).settings.verdictMode,
              VerdictMode::Transport);
    EXPECT_TRUE(qel::ReadSettings(std::nullopt, Missing()).problems.empty());
}

// One reading gives every problem; a program tells the first of those it uses: the
// environment's PIN, then a file that cannot be read, then the keys in their order. The
// runner, whose verdict mode comes from its command line, starts with any Verdict.
TEST_F(PinSettingTest, AProgramTellsTheFirstProblemOfTheSettingsItUses) {
    // The file breaks two keys. The window, asking about three settings, gets the PIN's problem,
    // since problems are told in key order.
    const QString badBoth = WriteSettings("[General]\nTestCardPin=1\nSessionRecord=maybe\n");
    const QString pinRule = QStringLiteral("must hold exactly eight ASCII digits (0-9).");
    const std::initializer_list<Setting> window{Setting::TestCardPin, Setting::SessionRecord,
                                                Setting::Verdict};
    const std::initializer_list<Setting> runner{Setting::TestCardPin, Setting::SessionRecord};
    EXPECT_EQ(qel::ReadSettings(std::nullopt, badBoth).firstProblem(window),
              QStringLiteral("TestCardPin in %1 %2").arg(badBoth, pinRule));
    EXPECT_TRUE(qel::ReadSettings(std::nullopt, badBoth)
                    .firstProblem({Setting::SessionRecord})
                    ->startsWith(QStringLiteral("SessionRecord in ")));
    // The environment's PIN stands in for the file's, whatever that holds.
    EXPECT_EQ(qel::ReadSettings(QStringLiteral("12345678"), badBoth).firstProblem(runner),
              QStringLiteral("SessionRecord in %1 must be true or false (1 or 0, on or off, yes "
                             "or no).")
                  .arg(badBoth));

    // A folder in place of the file cannot be read. With a bad environment PIN, the PIN problem
    // still comes first. With a good one, even an empty list of settings reports the unreadable
    // file.
    const QString folder = dir_.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(qel::ReadSettings(QStringLiteral("1"), folder).firstProblem(runner),
              QStringLiteral("QEL_TEST_CARD_PIN ") + pinRule);
    EXPECT_EQ(qel::ReadSettings(QStringLiteral("12345678"), folder).firstProblem({}),
              QStringLiteral("Cannot read %1.").arg(folder));

    // An unusable Verdict stops only the program whose list includes Verdict.
    const QString verdict = WriteSettings("[General]\nVerdict=lenient\n");
    EXPECT_FALSE(qel::ReadSettings(std::nullopt, verdict).firstProblem(runner));
    EXPECT_TRUE(qel::ReadSettings(std::nullopt, verdict).firstProblem(window));
}

// Changes XDG_CONFIG_HOME for the whole process and restores it afterwards only if it was set
// before. The fallback case checks only the path's end, since the home folder varies.
TEST(PinSettingsFile, FollowsXdgConfigHomeAndFallsBackToDotConfig) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(qel::SettingsFilePath(), QStringLiteral("/cfg/qelpcsctest/settings.ini"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(
        qel::SettingsFilePath().endsWith(QStringLiteral("/.config/qelpcsctest/settings.ini")));
    if (wasSet) qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
