#include "results/ResultFiles.h"

#include <QFileInfo>
#include <QSaveFile>

#include "core/OperatorError.h"

namespace qel {

QString CandidateResultName(int number) {
    return QStringLiteral("TestResult_%1.log").arg(number, 4, 10, QLatin1Char('0'));
}

bool ResultFileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

std::optional<QString> FreeResultFileName(const QString& name) {
    if (!ResultFileExists(name)) return name;

    // A long name gives up its last 19 characters to the candidate; a shorter one, which
    // has none to give, keeps its folder and takes the candidate as its file name.
    const QString stem = name.size() >= kResultNameLength
                             ? name.left(name.size() - kResultNameLength)
                             : name.left(name.lastIndexOf(u'/') + 1);
    for (int number = kFirstCandidateNumber; number <= kLastCandidateNumber; ++number) {
        const QString candidate = stem + CandidateResultName(number);
        if (!ResultFileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

void WriteResultFile(const QString& path, const QStringList& lines) {
    QSaveFile file(path);
    // A result file is written whole or not at all: no partial file replaces an old one.
    if (!file.open(QIODevice::WriteOnly)) {
        throw OperatorError(QStringLiteral("Cannot create file %1").arg(path));
    }
    QByteArray content;
    for (const QString& line : lines) {
        content += line.toLocal8Bit();
        content += "\r\n";
    }
    if (file.write(content) != content.size() || !file.commit()) {
        throw OperatorError(QStringLiteral("Failed to Save Stream"));
    }
}

}  // namespace qel
