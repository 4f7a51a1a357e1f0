#pragma once

#include <QString>
#include <vector>

#include "results/CardOutcome.h"

namespace qel::report {

// A card as the report knows it: what was recorded, and where it was read.
struct InputCard {
    CardOutcome card;
    int file = 0;  // index into Inputs::files
    qsizetype line = 0;
    // The result file as a path that opens from the report's folder; empty when none.
    QString resultLink;
};

struct InputFile {
    QString path;  // as given
    QString kind;  // "session record (original columns)", "JSON lines", ...
    int cards = 0;
    int skipped = 0;      // lines not read
    bool usable = false;  // false: nothing of it could be read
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
    int duplicates = 0;  // cards that an earlier file already held
};

// A record read from elsewhere than a file (the record database), under a name of its own.
struct InputText {
    QString name;
    QByteArray content;
};

// Reads every file, a session record (TestSession.csv) or the runner's JSON lines, told
// apart by their first character, then the texts. Links to result files are made relative
// to `reportFolder`. A card that two inputs both hold (the runner's JSON and its record of
// the same run) is counted once.
Inputs ReadInputs(const std::vector<QString>& paths, const QString& reportFolder,
                  const std::vector<InputText>& texts = {});

}  // namespace qel::report
