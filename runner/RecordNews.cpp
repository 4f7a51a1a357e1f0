/*
 * Tells whether this process is a child of a several-reader run, and words the news of record
 * lines waiting in a target's spool.
 */
#include "RecordNews.h"

#include <QDir>

#include "RecordDatabase.h"
#include "RecordSpool.h"

namespace qel {

bool IsFleetChild() {
    return qEnvironmentVariableIsSet(kFleetChildVariable);
}

QString RecordLinesWaitingNews(const db::DatabaseTarget& target) {
    // The folder is the target's spoolName under the default spool root.
    const QString folder = QDir(db::RecordDatabase::DefaultSpoolRoot()).filePath(target.spoolName);
    const std::size_t waiting = db::RecordSpool::WaitingIn(folder);
    if (waiting == 0) return {};
    return QStringLiteral("%1 record lines wait in %2 for %3; the next run sends them")
        .arg(waiting)
        .arg(folder, target.description);
}

}  // namespace qel
