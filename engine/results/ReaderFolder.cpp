/*
 * Makes a reader's full name usable as a single folder name.
 */
#include "results/ReaderFolder.h"

namespace qel {

QString ReaderFolderName(const QString& fullReaderName) {
    QString name = fullReaderName;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) c = u'_';
    }
    // A name of only dots becomes that many underscores, so ".." gives "__".
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return name.isEmpty() ? QStringLiteral("_") : QString(name.size(), u'_');
    }
    return name;
}

}  // namespace qel
