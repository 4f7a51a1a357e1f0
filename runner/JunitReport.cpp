#include "JunitReport.h"

#include <QDir>
#include <QSaveFile>
#include <QSysInfo>
#include <QXmlStreamWriter>
#include <algorithm>

#include "ExitStatus.h"

namespace qel {

namespace {

// XML 1.0 holds no control character but tab and line ends, no lone surrogate and neither
// U+FFFE nor U+FFFF, not even escaped: a reader's name is the PC/SC service's to choose.
QString XmlText(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
            continue;
        }
        const bool allowed = (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') &&
                             !c.isSurrogate() && c.unicode() != 0xFFFE && c.unicode() != 0xFFFF;
        clean += allowed ? c : QChar(QChar::ReplacementCharacter);
    }
    return clean;
}

// Seconds with the nanoseconds the card's line shows, in the C locale whatever the
// operator's: a decimal comma would be no number to a CI server.
QString Seconds(double seconds) {
    return QString::number(seconds, 'f', 9);
}

// What kind of failure the card's first one is: a check of the strict verdict ("status 6A
// 82"), a call that ran out of the card's time or was given up at a stop, or one of the
// library's return codes, which are named in capitals.
QString FailureKind(const CardOutcome& card) {
    const QString& failure = card.firstFailure;
    if (failure == QStringLiteral("timeout") || failure == QStringLiteral("interrupted"))
        return failure;
    const bool codeName =
        !failure.isEmpty() && std::all_of(failure.begin(), failure.end(), [](QChar c) {
            return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        });
    if (codeName) return QStringLiteral("return code");
    return card.verdictMode == VerdictMode::Strict ? QStringLiteral("check")
                                                   : QStringLiteral("failure");
}

QString CaseName(int number, const CardOutcome& card, const QString& reader) {
    const QString atr =
        card.atr.isEmpty() ? QStringLiteral("no ATR") : QStringLiteral("ATR ") + AtrText(card.atr);
    return QStringLiteral("card %1 %2 in %3").arg(number).arg(atr, reader);
}

struct Counts {
    int tests = 0;
    int failures = 0;
    double seconds = 0.0;

    void add(const CardOutcome& card) {
        ++tests;
        if (card.verdict != Verdict::Pass) ++failures;
        if (HasSeconds(card)) seconds += card.seconds;
    }
};

// The counts of <testsuites> or of a <testsuite>. The schema that CI plugins validate
// against knows "skipped" of a suite only, and a suite's time to the millisecond at most.
enum class Level { Run, Suite };

void WriteCounts(QXmlStreamWriter& xml, const Counts& counts, Level level) {
    xml.writeAttribute(QStringLiteral("tests"), QString::number(counts.tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(counts.failures));
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    if (level == Level::Suite) xml.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("time"), QString::number(counts.seconds, 'f', 3));
}

void WriteCase(QXmlStreamWriter& xml, const QString& reader, const NumberedCard& numbered,
               const QString& outputFolder) {
    const CardOutcome& card = numbered.card;
    xml.writeStartElement(QStringLiteral("testcase"));
    xml.writeAttribute(QStringLiteral("name"), XmlText(CaseName(numbered.number, card, reader)));
    xml.writeAttribute(QStringLiteral("classname"), XmlText(reader));
    // A card without a time of its own has none here either: a zero would read as measured.
    if (HasSeconds(card)) xml.writeAttribute(QStringLiteral("time"), Seconds(card.seconds));
    if (card.verdict != Verdict::Pass) {
        const QString failure = FailureText(card);
        xml.writeStartElement(QStringLiteral("failure"));
        xml.writeAttribute(QStringLiteral("message"),
                           XmlText(failure.isEmpty() ? VerdictText(card.verdict) : failure));
        xml.writeAttribute(QStringLiteral("type"), FailureKind(card));
        xml.writeCharacters(XmlText(CardTextLine(numbered.number, card).trimmed()));
        xml.writeEndElement();
    }
    if (!card.resultFile.isEmpty()) {
        xml.writeTextElement(QStringLiteral("system-out"),
                             XmlText(QDir(outputFolder).absoluteFilePath(card.resultFile)));
    }
    xml.writeEndElement();
}

}  // namespace

QByteArray JunitXml(const std::vector<JunitSuite>& suites, const QString& outputFolder,
                    const QString& hostName) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QString::fromLatin1(kRunnerName));
    Counts total;
    for (const JunitSuite& suite : suites) {
        for (const NumberedCard& numbered : suite.cards) total.add(numbered.card);
    }
    WriteCounts(xml, total, Level::Run);
    for (const JunitSuite& suite : suites) {
        Counts counts;
        for (const NumberedCard& numbered : suite.cards) counts.add(numbered.card);
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), XmlText(suite.reader));
        WriteCounts(xml, counts, Level::Suite);
        if (!suite.cards.empty()) {
            xml.writeAttribute(QStringLiteral("timestamp"),
                               suite.cards.front().card.finishedAt.toUTC().toString(
                                   QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
        }
        xml.writeAttribute(QStringLiteral("hostname"), XmlText(hostName));
        for (const NumberedCard& numbered : suite.cards)
            WriteCase(xml, suite.reader, numbered, outputFolder);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes + '\n';
}

JunitReport::JunitReport(QString path, QString outputFolder)
    : path_(std::move(path)), outputFolder_(std::move(outputFolder)) {}

JunitSuite& JunitReport::suite(const QString& reader) {
    const auto found = std::find_if(suites_.begin(), suites_.end(),
                                    [&](const JunitSuite& s) { return s.reader == reader; });
    if (found != suites_.end()) return *found;
    suites_.push_back({reader, {}});
    return suites_.back();
}

void JunitReport::addReader(const QString& reader) {
    suite(reader);
}

void JunitReport::add(const QString& reader, int number, const CardOutcome& card) {
    suite(reader).cards.push_back({number, card});
}

QString JunitReport::write() const {
    if (!on()) return {};
    const QByteArray bytes = JunitXml(suites_, outputFolder_, QSysInfo::machineHostName());
    QSaveFile file(path_);
    // Never the file itself, half written, should the folder take no temporary file.
    file.setDirectWriteFallback(false);
    // commit() syncs the temporary file to the disk before it takes the name: after a
    // crash the name holds this report or the one before, whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return QStringLiteral("%1: cannot write the JUnit report '%2': %3")
            .arg(QString::fromLatin1(kRunnerName), path_, file.errorString());
    }
    return {};
}

}  // namespace qel
