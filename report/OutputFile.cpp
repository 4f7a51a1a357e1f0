/*
 * Decides whether the page may be written to a path, before anything is read: a path that does not
 * exist passes, one that names an input by device and inode is refused, and an existing file must
 * be a readable regular file that already is a page of this program.
 */
#include "OutputFile.h"

#include <sys/stat.h>

#include <QFile>

#include "Page.h"

namespace qel::report {

namespace {

// An input that cannot be stat'ed matches nothing, so it never refuses the output.
bool SameFile(const struct stat& a, const QString& path) {
    struct stat b {};
    return stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

QString RefusedOutput(const QString& output, const std::vector<QString>& inputs) {
    struct stat there {};
    if (stat(QFile::encodeName(output).constData(), &there) != 0) return {};
    // A link or a second name of an input is the input all the same.
    for (const QString& input : inputs) {
        if (SameFile(there, input))
            return QStringLiteral("is %1, one of the files to read").arg(input);
    }
    if (!S_ISREG(there.st_mode)) return QStringLiteral("is not a file");
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read (%1)").arg(file.errorString());
    if (!IsReportPage(file.read(kReportPageMarkWithin)))
        return QStringLiteral("is there and is not a page of qel-bench-report");
    return {};
}

}  // namespace qel::report
