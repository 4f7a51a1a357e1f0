/*
 * Finds the password file libpq would read for a target and says why it would be passed over (not
 * a plain file, or open to the group or others); empty in every other case.
 */
#include "PasswordFile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace qel::db {

namespace {

// HOME first, else the home folder the password database gives the effective user; empty when
// neither is known, and then no file is checked.
QString HomeFolder() {
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty()) return QFile::decodeName(home);
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

}  // namespace

QString PasswordFileTrouble(const DatabaseTarget& target) {
    // With PGPASSWORD set the file is not looked at, so there is nothing to say.
    if (!qgetenv("PGPASSWORD").isEmpty()) return {};
    QString path = target.passFile;
    if (path.isEmpty()) path = QFile::decodeName(qgetenv("PGPASSFILE"));
    if (path.isEmpty()) {
        const QString home = HomeFolder();
        if (home.isEmpty()) return {};
        path = QDir(home).filePath(QStringLiteral(".pgpass"));
    }
    struct stat status {};
    // A path that cannot be stat'ed, such as one with no file behind it, gives nothing to say.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return {};
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("the password file %1 is not a plain file and is not read").arg(path);
    }
    // Any group or other permission bit counts; the mode is shown as four octal digits, so a file
    // of mode 0640 is told as 0640.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return QStringLiteral(
                   "the password file %1 is open to others (mode %2) and is not read; "
                   "chmod 600 makes it the user's own")
            .arg(path)
            .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return {};
}

}  // namespace qel::db
