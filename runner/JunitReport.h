#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "CardReport.h"

namespace qel {

// The run's cards as JUnit XML, for a CI server that reads nothing else: one <testsuite>
// per reader (named after it, the first card's time as its timestamp, in UTC without a
// zone as the format's schema has it), one <testcase> per card, a <failure> for a FAILED
// card, and the result file in <system-out>. The counts are the summary's: a card cut
// short by a stop is FAILED there and a failure here; nothing is skipped. Elements and
// attributes are those of the junit-10 schema that CI plugins validate reports against.
struct JunitSuite {
    QString reader;  // full name
    std::vector<NumberedCard> cards;
};

// The whole document. A card's result file is given as a path from `outputFolder` (as its
// line and JSON give it) and written out absolute, so that a CI server that finds the
// report elsewhere still finds the file. Characters that XML cannot hold at all (control
// characters in a reader's name) are written as U+FFFD, so the document stays well formed.
QByteArray JunitXml(const std::vector<JunitSuite>& suites, const QString& outputFolder,
                    const QString& hostName);

// The report of one run, written whole after every card and at the end, so that a run
// ended by a signal or a crash leaves the cards finished so far and never a half file.
class JunitReport {
  public:
    // `path` absolute; an empty path writes nothing.
    JunitReport(QString path, QString outputFolder);

    bool on() const { return !path_.isEmpty(); }
    // A reader's suite, shown from the start even while it has no card yet.
    void addReader(const QString& reader);
    void add(const QString& reader, int number, const CardOutcome& card);
    // Replaces the file by the report so far: a temporary file in its folder, synced, then
    // renamed over it. "" when written; otherwise the line for stderr that names the file
    // and the reason ("qel-bench-run: cannot write the JUnit report '/x/r.xml': ..."), and
    // the file holds the report last written.
    QString write() const;

  private:
    JunitSuite& suite(const QString& reader);

    QString path_;
    QString outputFolder_;
    std::vector<JunitSuite> suites_;
};

}  // namespace qel
