// A session record as a person leaves it after editing it in a text editor or a
// spreadsheet, for the tests that check that the next cards keep every byte of it.
#pragma once

#include <QByteArray>
#include <QList>

namespace qel::e2e {

// The header and 40 cards' lines joined by `lineEnd`, with a stray double quote typed
// into the third line, a blank line in the middle and no line end after the last line.
inline QByteArray HandEditedRecord(const QByteArray& lineEnd) {
    QList<QByteArray> lines{
        "Time,Reader,ATR,Verdict,Seconds,Commands,First failure,At command,"
        "Responses not 90 00,Result file"};
    for (int card = 1; card <= 40; ++card) {
        lines << "2026-12-16T06:05:" + QByteArray::number(10 + card) +
                     "+01:00,Acme KVR480 00 00,3B 8F 80 01,PASS,0.0123," +
                     QByteArray::number(card) + ",,,0,";
    }
    lines[2].replace("Acme KVR480", "Acme \"KVR480");
    lines[20] = "";
    return lines.join(lineEnd);
}

}  // namespace qel::e2e
