#pragma once

#include <XbrTestCardPin.h>

#include <QString>
#include <array>
#include <optional>

namespace qel {

// The PIN that VerifyPin sends: exactly eight ASCII digits. It offers its bytes and
// nothing that would print it, so it cannot slip into the log, a trace or a message.
class TestCardPin {
  public:
    static constexpr std::size_t kLength = xbr::kTestCardPinLength;

    // The PIN of the delivered test cards.
    static TestCardPin Default();
    // Nothing when the text is not exactly eight ASCII digits.
    static std::optional<TestCardPin> FromText(const QString& text);

    const std::array<char, kLength>& bytes() const { return bytes_; }

  private:
    explicit TestCardPin(const std::array<char, kLength>& bytes) : bytes_(bytes) {}
    std::array<char, kLength> bytes_;
};

// Either the PIN or, when the configured value is unusable, a text that says where it
// came from and what is wrong (never the value itself).
struct PinLoadResult {
    std::optional<TestCardPin> pin;
    QString error;
};

inline constexpr const char* kPinEnvironmentVariable = "QEL_TEST_CARD_PIN";
inline constexpr const char* kPinSettingsKey = "TestCardPin";

// The configuration file: $XDG_CONFIG_HOME/qelpcsctest/settings.ini, or
// ~/.config/qelpcsctest/settings.ini when XDG_CONFIG_HOME is unset or empty.
QString PinSettingsFilePath();

// From the environment variable when it is set, else from the configuration file's
// TestCardPin key, else the default. Never from the command line.
PinLoadResult LoadTestCardPin();

// The same rule over given sources, for callers that have them at hand.
PinLoadResult ResolveTestCardPin(const std::optional<QString>& environmentValue,
                                 const QString& settingsFilePath);

}  // namespace qel
