#include "results/ResultFiles.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "engine/OperatorError.h"

namespace qel {

QString CandidateResultName(int number) {
    return QStringLiteral("TestResult_%1.log").arg(number, 4, 10, QLatin1Char('0'));
}

bool ResultNameTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::optional<QString> FreeResultFileName(const QString& name) {
    if (!ResultNameTaken(name)) return name;

    // Renumbering replaces the number of a result file's name; a name of any other form
    // keeps its folder and takes the candidate as its file name.
    static const QRegularExpression resultName(QStringLiteral("TestResult_[0-9]{4}\\.log$"));
    const QString stem = resultName.match(name).hasMatch()
                             ? name.left(name.size() - kResultNameLength)
                             : name.left(name.lastIndexOf(u'/') + 1);
    for (int number = kFirstCandidateNumber; number <= kLastCandidateNumber; ++number) {
        const QString candidate = stem + CandidateResultName(number);
        if (!ResultNameTaken(candidate)) return candidate;
    }
    return std::nullopt;
}

void WriteResultFile(const QString& path, const QStringList& lines) {
    const auto cannotCreate = [&path] {
        return OperatorError(QStringLiteral("Cannot create file %1").arg(path));
    };
    // QSaveFile would write the link's target, wherever that lies.
    if (QFileInfo(path).isSymLink()) throw cannotCreate();
    QSaveFile file(path);
    // A result file is written whole or not at all: no partial file replaces an old one.
    if (!file.open(QIODevice::WriteOnly)) throw cannotCreate();
    QByteArray content;
    for (const QString& line : lines) {
        content += line.toLocal8Bit();
        content += "\r\n";
    }
    // commit() does not report a failure of its own last flush (a full disk then leaves an
    // empty file behind), so the data is flushed and checked first, and the result read back.
    if (file.write(content) != content.size() || !file.flush() || !file.commit() ||
        QFileInfo(path).size() != content.size()) {
        throw OperatorError(QStringLiteral("Failed to Save Stream"));
    }
}

}  // namespace qel
