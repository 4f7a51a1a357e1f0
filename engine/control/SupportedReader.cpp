#include "control/SupportedReader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace qel {

namespace {

// Far more than a first line of 126 bytes needs; a larger file is no reader-name file.
constexpr qint64 kLargestNameFile = 64 * 1024;

}  // namespace

SupportedName SupportedNamePrefix(const SupportedName& builtIn, const QString& filePath) {
    SupportedName name = builtIn;
    const QFileInfo info(filePath);
    if (!info.exists()) return name;

    // Opening a FIFO or a device would wait for a writer, with the window frozen meanwhile:
    // only a regular file of a plausible size is read.
    QFile file(filePath);
    const bool readable = info.isFile() && info.size() <= kLargestNameFile;
    if (!readable || !file.open(QIODevice::ReadOnly)) {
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
