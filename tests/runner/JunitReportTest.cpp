// The JUnit report's document where the bench cannot reach: names and messages with
// characters that XML must escape or cannot hold at all.
#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "JunitReport.h"
#include "QtPrinting.h"

namespace {

// Every attribute `name` of the elements `element`, in document order, as a strict parser
// reads them; a parse error fails the test.
QStringList Attributes(const QByteArray& xml, const QString& element, const QString& name) {
    // The whole document is given at once, so a document cut short counts as an error here instead
    // of as data still to come.
    QXmlStreamReader reader(xml);
    QStringList values;
    // atEnd() also turns true once the reader stops on an error, so a broken document ends the
    // loop early and the check below reports it.
    while (!reader.atEnd()) {
        // An element that lacks the attribute still adds an empty string, so the list keeps one
        // entry per matching element.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            values << reader.attributes().value(name).toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n"
                                    << xml.toStdString();
    return values;
}

TEST(JunitReport, OddNamesAndMessagesKeepTheDocumentWellFormed) {
    const QChar replaced(QChar::ReplacementCharacter);
    // Each text goes into every field, and a strict reader must read it back as given. The
    // exceptions are 0x01 and 0x1f, a lone surrogate and U+FFFF, which XML cannot hold and which
    // read back as one U+FFFD each. Raw line breaks and tabs in an attribute would read back as
    // spaces, so they must come back exactly.
    const struct {
        QString text;
        QString readBack;
    } cases[] = {
        {QStringLiteral("Acme \"KVR480\" <00> & 'x'"),
         QStringLiteral("Acme \"KVR480\" <00> & 'x'")},
        {QStringLiteral("line\nfeed\r\nand\ttab"), QStringLiteral("line\nfeed\r\nand\ttab")},
        {QString::fromUtf8("ctl \x01\x1f del \x7f"),
         QStringLiteral("ctl %1%1 del \x7f").arg(replaced)},
        {QString::fromUtf8("Lecteur \xc3\xa9t\xc3\xa9 \xf0\x9f\x92\xb3"),
         QString::fromUtf8("Lecteur \xc3\xa9t\xc3\xa9 \xf0\x9f\x92\xb3")},
        {QString(QChar(0xD800)) + QChar(0xFFFF) + u'!', QString(2, replaced) + u'!'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        qel::CardOutcome card;
        card.reader = c.text;
        card.verdict = qel::Verdict::Failed;
        card.firstFailure = c.text;
        card.failedCommand = QStringLiteral("SelectPF");
        // The checks below show the map key becoming the suite's name and the third argument
        // becoming its hostname.
        const QByteArray xml =
            qel::JunitXml({{c.text, {{1, card}}}}, QStringLiteral("/out"), c.text);
        EXPECT_EQ(Attributes(xml, QStringLiteral("testsuite"), QStringLiteral("name")),
                  QStringList{c.readBack});
        EXPECT_EQ(Attributes(xml, QStringLiteral("testsuite"), QStringLiteral("hostname")),
                  QStringList{c.readBack});
        EXPECT_EQ(Attributes(xml, QStringLiteral("testcase"), QStringLiteral("classname")),
                  QStringList{c.readBack});
        // The message is the first failure, then " at " and the failed command.
        EXPECT_EQ(Attributes(xml, QStringLiteral("failure"), QStringLiteral("message")),
                  QStringList{c.readBack + QStringLiteral(" at SelectPF")});
    }
}

}  // namespace
