// Appends numbered cards to the session record in FOLDER without end, one record per card
// as the utility does, until it is killed (see AppenderReader).
#include <QCoreApplication>

#include "RecordFiles.h"
#include "results/SessionRecord.h"

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    qel::SessionRecord record(QString::fromLocal8Bit(argv[1]));
    const QString reader = AppenderReader();
    for (int number = 1;; ++number) {
        if (record.appendCard(NumberedCard(number, reader))) return 1;
    }
}
