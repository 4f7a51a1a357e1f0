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

// Where the PIN comes from: Settings (LoadSettings).

}  // namespace qel
