#include "DatabaseTarget.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QMap>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace qel::db {

namespace {

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

const QString kMask = QStringLiteral("***");
const QString kHoldsPassword = QStringLiteral(
    "holds a password: give it in ~/.pgpass, PGPASSFILE or PGPASSWORD, never in the "
    "database's address");

bool IsSecret(const QString& keyword) {
    return keyword == u"password" || keyword == u"sslpassword";
}

// A postgresql:// URL with its password hidden: the one of the user-info part and a
// password parameter. The user-info ends at the '@' libpq takes (the first one, when no '/'
// comes before it), or at a later one when the password itself holds a '/', '?' or '@' that
// should have been percent-encoded: the last '@' before any '?', or the last '@' of all
// when no parameter ("name=value") comes before it. A parameter's value is hidden up to
// the end, since a password of a hand-written URL may hold any character.
QString MaskedUrl(const QString& given, qsizetype rest) {
    QString masked = given;
    const qsizetype slash = given.indexOf(u'/', rest);
    const qsizetype firstAt = given.indexOf(u'@', rest);
    qsizetype at = firstAt >= 0 && (slash < 0 || firstAt < slash) ? firstAt : -1;
    const qsizetype query = given.indexOf(u'?', rest);
    const qsizetype lastBeforeQuery = given.lastIndexOf(u'@', query < 0 ? -1 : query);
    if (lastBeforeQuery >= rest) at = std::max(at, lastBeforeQuery);
    const qsizetype last = given.lastIndexOf(u'@');
    if (last >= rest && !given.mid(rest, last - rest).contains(u'=')) at = std::max(at, last);
    if (at >= 0) {
        const qsizetype colon = given.indexOf(u':', rest);
        if (colon >= 0 && colon < at) masked.replace(colon + 1, at - colon - 1, kMask);
    }
    const qsizetype queryStart = masked.indexOf(u'?', at < 0 ? rest : masked.indexOf(u'@', rest));
    if (queryStart < 0) return masked;
    for (qsizetype start = queryStart + 1; start < masked.size();) {
        qsizetype end = masked.indexOf(u'&', start);
        if (end < 0) end = masked.size();
        const qsizetype equals = masked.indexOf(u'=', start);
        if (equals >= 0 && equals < end &&
            IsSecret(QUrl::fromPercentEncoding(masked.mid(start, equals - start).toUtf8()))) {
            return masked.left(equals + 1) + kMask;
        }
        start = end + 1;
    }
    return masked;
}

// A connection string with the value of a password keyword hidden, up to the end: a
// password whose quotes are missing or unclosed runs on beyond its first word. Read as
// libpq reads it: a keyword, '=', a value in single quotes or up to white space, with
// backslash escapes.
QString MaskedConnectionString(const QString& given) {
    const qsizetype size = given.size();
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < size && given[i].isSpace()) ++i;
    };
    while (true) {
        skipSpace();
        if (i >= size) return given;
        const qsizetype keywordStart = i;
        while (i < size && !given[i].isSpace() && given[i] != u'=') ++i;
        const QString keyword = given.mid(keywordStart, i - keywordStart);
        skipSpace();
        if (i >= size || given[i] != u'=') {
            return IsSecret(keyword) ? given.left(i) + u' ' + kMask : given;
        }
        ++i;
        skipSpace();
        if (IsSecret(keyword)) return given.left(i) + kMask;
        const bool quoted = i < size && given[i] == u'\'';
        if (quoted) ++i;
        while (i < size) {
            if (given[i] == u'\\') {
                i += 2;
            } else if (quoted ? given[i] == u'\'' : given[i].isSpace()) {
                ++i;
                break;
            } else {
                ++i;
            }
        }
    }
}

// The address as it may be shown: without the password it should not hold.
QString MaskedAddress(const QString& given) {
    for (const QLatin1StringView scheme :
         {QLatin1StringView("postgresql://"), QLatin1StringView("postgres://")}) {
        if (given.startsWith(scheme)) return MaskedUrl(given, scheme.size());
    }
    return MaskedConnectionString(given);
}

// libpq reads a port when it connects; a bad one is better refused before the first card
// than told as a database away every two seconds. Several hosts may have a port each.
QString BadPort(const QString& ports) {
    for (const QString& port : ports.split(u',')) {
        bool number = false;
        const int value = port.trimmed().toInt(&number);
        if (!port.trimmed().isEmpty() && (!number || value < 1 || value > 65535)) {
            return QStringLiteral("port \"%1\" is not a port number").arg(port.trimmed());
        }
    }
    return {};
}

}  // namespace

DatabaseTarget ReadDatabaseTarget(const QString& given) {
    DatabaseTarget target;
    target.connection = given.trimmed();
    if (target.connection.isEmpty()) {
        target.error = QStringLiteral("no database given");
        return target;
    }
    // Nothing libpq says of the address is shown unless it was said of the address with
    // its password hidden: its messages quote the part they could not read, and the part a
    // user gets wrong in a URL is often the password's percent-encoding.
    const QString shown = MaskedAddress(target.connection);
    char* problem = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsFree> options(
        PQconninfoParse(shown.toUtf8().constData(), &problem));
    if (!options) {
        QString why =
            problem ? QString::fromUtf8(problem).trimmed() : QStringLiteral("out of memory");
        PQfreemem(problem);
        target.error = QStringLiteral("not a connection string or postgresql:// URL (%1)").arg(why);
        return target;
    }
    if (shown != target.connection) {
        target.error = kHoldsPassword;
        return target;
    }
    QMap<QString, QString> set;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (option->val)
            set.insert(QString::fromLatin1(option->keyword), QString::fromUtf8(option->val));
    }
    if (set.contains(QStringLiteral("password")) || set.contains(QStringLiteral("sslpassword"))) {
        target.error = kHoldsPassword;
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
    target.error = BadPort(port);
    if (!target.error.isEmpty()) return target;
    target.passFile = set.value(QStringLiteral("passfile"));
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

QString RecordDatabaseNews(const DatabaseTarget& target, const QString& words) {
    return QStringLiteral("record database %1: %2").arg(target.description, words);
}

}  // namespace qel::db
