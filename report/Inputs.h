#pragma once

#include <QString>
#include <vector>

#include "results/CardOutcome.h"

namespace qel::report {

// A card as the report knows it: what was recorded, and where it was read. card.reader is
// the name the page shows: the recorded one, with its station before it where two stations
// have a reader of that name.
struct InputCard {
    CardOutcome card;
    int file = 0;  // index into Inputs::files
    qsizetype line = 0;
    // Where the card was tested: a record's folder (the run's output folder for the runner's
    // folder of one reader), the JSON's folder, or the database's station.
    QString station;
    // The result file as a path that opens from the report's folder; empty when none, or
    // when the JSON names a file that is not where it says.
    QString resultLink;
    // The result file's absolute path; empty when none is known.
    QString resultPath;
};

struct InputFile {
    QString path;         // as given
    QString kind;         // "session record (original columns)", "JSON lines", ...
    int cards = 0;        // read from it
    int elsewhere = 0;    // of those, cards that another input holds too (counted there)
    int skipped = 0;      // lines not read
    bool usable = false;  // false: nothing of it could be read
    bool timed = true;    // false: a record of the original columns, which hold no command times
};

struct InputProblem {
    QString path;
    qsizetype line = 0;  // 0: the file as a whole
    QString words;
    QString text() const;  // "path:line: words" or "path: words"
};

struct Inputs {
    std::vector<InputFile> files;
    std::vector<InputCard> cards;
    std::vector<InputProblem> problems;
    int duplicates = 0;  // cards of the runner's JSON that a record holds too
};

// A record read from elsewhere than a file (the record database), under a name of its own.
// Its readers are named "station: reader".
struct InputText {
    QString name;
    QByteArray content;
};

// Reads every file, a session record (TestSession.csv) or the runner's JSON lines, told
// apart by their first character, then the texts. Links to result files are made relative
// to `reportFolder`. A card of the runner's JSON that a record holds too (the same run's) is
// counted once, as the record's; two records never hold the same card.
Inputs ReadInputs(const std::vector<QString>& paths, const QString& reportFolder,
                  const std::vector<InputText>& texts = {});

}  // namespace qel::report
