#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "results/CardOutcome.h"
#include "results/SessionRecord.h"

namespace qel {

// TestSession.csv read back, for whatever looks at a day's cards after the fact. A file may
// have been edited by hand or cut short by a full disk, so a line that does not read is
// named (its line number, 1 for the header) and the others are still read.

// One CSV record, the line of the file it starts on and how many lines it covers (more than
// one where a quoted field holds a line end, or a stray quote was left open).
struct CsvRecord {
    qsizetype line = 0;
    QStringList fields;
    qsizetype lines = 1;
};

// RFC 4180 records, each ended by CR LF or LF outside quotes; a record that the text ends
// in without its line end is taken too (a writer's last line before a crash).
std::vector<CsvRecord> SplitCsv(const QByteArray& text);

struct RecordedCard {
    qsizetype line = 0;
    CardOutcome card;
};

struct RecordLineProblem {
    qsizetype line = 0;
    QString words;
    qsizetype lines = 1;  // the lines of the file passed over for it
};

struct RecordReading {
    // False when the header is neither form the record has had: nothing else is read then.
    bool headerKnown = false;
    RecordColumns columns = RecordColumns::Current;
    // In the file's order, each with the result file that a later SAVED line named.
    std::vector<RecordedCard> cards;
    std::vector<RecordLineProblem> problems;
};

RecordReading ReadSessionRecord(const QByteArray& content);

}  // namespace qel
