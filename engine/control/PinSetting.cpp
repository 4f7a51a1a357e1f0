/*
 * Builds a TestCardPin either from the library's default PIN bytes or from operator text, and
 * accepts text only when it is exactly kLength ASCII digits.
 */
#include "control/PinSetting.h"

#include <algorithm>

namespace qel {

TestCardPin TestCardPin::Default() {
    std::array<char, kLength> bytes{};
    std::copy_n(xbr::kDefaultTestCardPin, kLength, bytes.begin());
    return TestCardPin(bytes);
}

std::optional<TestCardPin> TestCardPin::FromText(const QString& text) {
    // The length is checked before any index is read, so text one character longer or shorter
    // gives nothing.
    if (text.size() != static_cast<qsizetype>(kLength)) return std::nullopt;
    std::array<char, kLength> bytes{};
    for (std::size_t i = 0; i < kLength; ++i) {
        const char16_t c = text[static_cast<qsizetype>(i)].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        bytes[i] = static_cast<char>(c);
    }
    return TestCardPin(bytes);
}

}  // namespace qel
