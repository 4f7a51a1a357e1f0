// The session record's columns stand in one table; the pages that tell them to people (the
// column list of docs/formats.md, the runner's JSON keys there, the tables an administrator
// sets up from docs/record-database.md) must say what the table says.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <utility>

#include "QtPrinting.h"
#include "results/RecordColumn.h"

namespace {

QString Page(const char* path) {
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The text of a page's section, from its heading up to the next one of its level.
QString Section(const QString& page, const QString& heading) {
    const qsizetype start = page.indexOf(u'\n' + heading + u'\n');
    if (start < 0) return {};
    const qsizetype end = page.indexOf(QStringLiteral("\n## "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

// The columns the session record's table of docs/formats.md names, in its order: the names
// in backquotes in each row's first cell.
QStringList DocumentedColumns() {
    const QString section = Section(Page(QEL_FORMATS_DOC), QStringLiteral("## Session record"));
    QStringList names;
    bool inTable = false;
    for (const QString& line : section.split(u'\n')) {
        if (line.startsWith(QStringLiteral("| column |"))) {
            inTable = true;
            continue;
        }
        if (!inTable || line.startsWith(QStringLiteral("|---"))) continue;
        if (!line.startsWith(u'|')) break;
        const QString cell = line.section(u'|', 1, 1);
        static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
        for (const auto& match : quoted.globalMatch(cell)) names << match.captured(1);
    }
    return names;
}

// "name type" of each column of a table of docs/record-database.md's setup, between the
// station and the time the line was received.
std::vector<std::pair<QString, QString>> SetupColumns(const QString& table) {
    static const QRegularExpression block(
        QStringLiteral("<!-- record database setup -->\\s*```sql\\n(.*?)```"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString setup = block.match(Page(QEL_RECORD_DB_DOC)).captured(1);
    const QRegularExpression create(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 \\((.*?)\\);").arg(table),
        QRegularExpression::DotMatchesEverythingOption);
    std::vector<std::pair<QString, QString>> columns;
    for (QString line : create.match(setup).captured(1).split(u'\n')) {
        line = line.trimmed();
        if (line.endsWith(u',')) line.chop(1);
        const QString name = line.section(u' ', 0, 0);
        if (name.isEmpty() || name == QStringLiteral("id") || name == QStringLiteral("station") ||
            name == QStringLiteral("received_at")) {
            continue;
        }
        columns.emplace_back(name, line.section(u' ', 1));
    }
    return columns;
}

TEST(RecordColumns, FormatsPageListsEveryColumnInTheRecordsOrder) {
    QStringList table;
    for (const qel::RecordColumn& column : qel::SessionRecordColumns())
        table << QString::fromLatin1(column.header);
    EXPECT_EQ(DocumentedColumns(), table);
}

TEST(RecordColumns, FormatsPageNamesEveryKeyOfTheRunnersJson) {
    const QString section = Section(Page(QEL_FORMATS_DOC), QStringLiteral("## The runner's JSON"));
    ASSERT_FALSE(section.isEmpty());
    for (const qel::RecordColumn& column : qel::SessionRecordColumns()) {
        const QString key = QString::fromLatin1(column.jsonKey).section(u'.', 0, 0);
        if (key.isEmpty()) continue;
        EXPECT_TRUE(section.contains(u'`' + key + u'`'))
            << column.header << ": " << key.toStdString();
    }
}

TEST(RecordColumns, DatabaseSetupHasEveryColumnWithItsType) {
    std::vector<std::pair<QString, QString>> cards;
    std::vector<std::pair<QString, QString>> saves;
    for (const qel::RecordColumn& column : qel::SessionRecordColumns()) {
        cards.emplace_back(QString::fromLatin1(column.dbColumn),
                           QString::fromLatin1(column.dbType));
        if (column.onSave == qel::OnSave::Kept) {
            saves.emplace_back(QString::fromLatin1(column.dbColumn),
                               QString::fromLatin1(column.dbSaveType));
        }
    }
    EXPECT_EQ(SetupColumns(QStringLiteral("qel_card_lines")), cards);
    EXPECT_EQ(SetupColumns(QStringLiteral("qel_saves")), saves);
}

}  // namespace
