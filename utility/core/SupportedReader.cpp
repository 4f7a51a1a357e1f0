#include "core/SupportedReader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace qel {

SupportedName SupportedNamePrefix(const SupportedName& builtIn, const QString& filePath) {
    SupportedName name = builtIn;
    if (!QFileInfo::exists(filePath)) return name;

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        name.fill('\0');
        std::memcpy(name.data(), "KVR480", 6);
        return name;
    }
    // The first line, up to and including its line feed, at most 126 bytes.
    QByteArray line = file.readLine(127);
    if (const auto zero = line.indexOf('\0'); zero >= 0) line.truncate(zero);
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    // An empty first line names no reader; it keeps the built-in name like an empty file.
    if (line.isEmpty()) return name;

    name.fill('\0');
    std::memcpy(name.data(), line.constData(), static_cast<std::size_t>(line.size()));
    return name;
}

bool IsSupportedReaderText(const QByteArray& text, const SupportedName& prefix) {
    const std::size_t n = strnlen(prefix.data(), prefix.size());
    return static_cast<std::size_t>(text.size()) >= n &&
           std::memcmp(text.constData(), prefix.data(), n) == 0;
}

SelectedName CutSelectedName(const char* text, std::size_t length) {
    SelectedName name{};
    const std::size_t kept = std::min(strnlen(text, length), name.size() - 1);
    std::memcpy(name.data(), text, kept);
    return name;
}

}  // namespace qel
