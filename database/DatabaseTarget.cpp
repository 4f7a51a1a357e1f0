#include "DatabaseTarget.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QMap>
#include <memory>

namespace qel::db {

namespace {

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

}  // namespace

DatabaseTarget ReadDatabaseTarget(const QString& given) {
    DatabaseTarget target;
    target.connection = given.trimmed();
    if (target.connection.isEmpty()) {
        target.error = QStringLiteral("no database given");
        return target;
    }
    char* problem = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsFree> options(
        PQconninfoParse(target.connection.toUtf8().constData(), &problem));
    if (!options) {
        QString why =
            problem ? QString::fromUtf8(problem).trimmed() : QStringLiteral("out of memory");
        PQfreemem(problem);
        target.error = QStringLiteral("not a connection string or postgresql:// URL (%1)").arg(why);
        return target;
    }
    QMap<QString, QString> set;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (option->val)
            set.insert(QString::fromLatin1(option->keyword), QString::fromUtf8(option->val));
    }
    if (set.contains(QStringLiteral("password"))) {
        target.error = QStringLiteral(
            "holds a password: give it in ~/.pgpass, PGPASSFILE or PGPASSWORD, never in the "
            "database's address");
        return target;
    }
    // What libpq would fill in from the environment is part of where the lines go.
    const auto value = [&set](const char* keyword, const char* variable, const char* fallback) {
        const QString key = QString::fromLatin1(keyword);
        if (set.contains(key)) return set.value(key);
        const QByteArray environment = qgetenv(variable);
        return environment.isEmpty() ? QString::fromLatin1(fallback)
                                     : QString::fromLocal8Bit(environment);
    };
    QString host = value("host", "PGHOST", "");
    if (host.isEmpty()) host = value("hostaddr", "PGHOSTADDR", "local socket");
    const QString port = value("port", "PGPORT", "5432");
    const QString user = value("user", "PGUSER", "");
    const QString name = value("dbname", "PGDATABASE", user.isEmpty() ? "" : qPrintable(user));
    target.description = QStringLiteral("%1 on %2:%3")
                             .arg(name.isEmpty() ? QStringLiteral("(default)") : name, host, port);
    if (!user.isEmpty()) target.description += QStringLiteral(" as ") + user;
    const QByteArray identity = (host + u'\n' + port + u'\n' + name + u'\n' + user).toUtf8();
    target.spoolName = QString::fromLatin1(
        QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
    return target;
}

}  // namespace qel::db
