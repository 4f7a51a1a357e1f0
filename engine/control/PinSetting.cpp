#include "control/PinSetting.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtGlobal>
#include <algorithm>

namespace qel {

namespace {

QString DigitsRule(const QString& source) {
    return QStringLiteral("%1 must hold exactly eight ASCII digits (0-9).").arg(source);
}

PinLoadResult Checked(const QString& value, const QString& source) {
    if (auto pin = TestCardPin::FromText(value)) return {pin, {}};
    return {std::nullopt, DigitsRule(source)};
}

}  // namespace

TestCardPin TestCardPin::Default() {
    std::array<char, kLength> bytes{};
    std::copy_n(xbr::kDefaultTestCardPin, kLength, bytes.begin());
    return TestCardPin(bytes);
}

std::optional<TestCardPin> TestCardPin::FromText(const QString& text) {
    if (text.size() != static_cast<qsizetype>(kLength)) return std::nullopt;
    std::array<char, kLength> bytes{};
    for (std::size_t i = 0; i < kLength; ++i) {
        const char16_t c = text[static_cast<qsizetype>(i)].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        bytes[i] = static_cast<char>(c);
    }
    return TestCardPin(bytes);
}

QString PinSettingsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qelpcsctest/settings.ini");
}

PinLoadResult ResolveTestCardPin(const std::optional<QString>& environmentValue,
                                 const QString& settingsFilePath) {
    if (environmentValue) {
        return Checked(*environmentValue, QString::fromLatin1(kPinEnvironmentVariable));
    }
    const QFileInfo file(settingsFilePath);
    if (!file.exists()) return {TestCardPin::Default(), {}};

    const QString source =
        QStringLiteral("%1 in %2").arg(QString::fromLatin1(kPinSettingsKey), settingsFilePath);
    if (!file.isFile() || !file.isReadable()) {
        return {std::nullopt, QStringLiteral("Cannot read %1.").arg(settingsFilePath)};
    }
    QSettings settings(settingsFilePath, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return {std::nullopt, QStringLiteral("Cannot read %1.").arg(settingsFilePath)};
    }
    const QVariant value = settings.value(QString::fromLatin1(kPinSettingsKey));
    if (!value.isValid()) return {TestCardPin::Default(), {}};
    // A value with a comma reads as a list; it is no PIN either way.
    if (value.typeId() != QMetaType::QString) return {std::nullopt, DigitsRule(source)};
    return Checked(value.toString(), source);
}

PinLoadResult LoadTestCardPin() {
    std::optional<QString> environmentValue;
    if (qEnvironmentVariableIsSet(kPinEnvironmentVariable)) {
        environmentValue = qEnvironmentVariable(kPinEnvironmentVariable);
    }
    return ResolveTestCardPin(environmentValue, PinSettingsFilePath());
}

}  // namespace qel
