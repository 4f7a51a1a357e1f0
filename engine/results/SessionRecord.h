#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "results/CardOutcome.h"
#include "results/RecordColumn.h"

namespace qel {

inline constexpr const char* kSessionRecordFileName = "TestSession.csv";

// The day's list of cards: one CSV line in TestSession.csv per finished card, in the
// folder where the result files go.
//
// Where it is called from:
// - appendCard(): once per card, where the cycle shows the verdict (end of the command
//   script, PASS or FAILED), with resultFile still empty; with or without Auto Save.
// - appendSaved(): after every successful save of that card's log (Auto Save at the
//   removal, "Save Result", the save before a reload), with the same outcome and
//   resultFile set to the path just written. The card's line is never rewritten.
// The window builds one record at start-up over its working folder, with the
// SessionRecord setting (Settings::sessionRecord); the console runner one per reader,
// over that reader's output folder. A save into another folder (a name confirmed in the
// save dialog elsewhere) stays in this record, its SAVED line naming the whole path.
//
// Each returns the text to show when a line could not be written and the previous line
// was: "Session record NOT written: <path> (<reason>)". The caller shows it once (the
// window in a box that does not stop the test; the runner on stderr; never in the message
// log, which belongs to the result file) and carries on; the lines after it are tried
// again, silently until one has gone through.
class SessionRecord {
  public:
    explicit SessionRecord(const QString& folder, bool enabled = true);

    std::optional<QString> appendCard(const CardOutcome& card);
    std::optional<QString> appendSaved(const CardOutcome& card);

  private:
    using LineMaker = QByteArray (*)(const CardOutcome&, const QString&, RecordColumns);
    std::optional<QString> append(const CardOutcome& card, LineMaker makeLine);

    QString folder_;
    QString path_;
    bool enabled_;
    bool failing_ = false;
};

// The header line, ended by CR LF.
QByteArray SessionRecordHeader(RecordColumns columns = RecordColumns::Current);
// The columns a file's first line announces: Original for the original header, else Current.
RecordColumns ColumnsOfHeader(const QByteArray& firstLine);
// A card's line: every column, the result file empty until saved.
QStringList SessionRecordCardFields(const CardOutcome& card, const QString& folder,
                                    RecordColumns columns = RecordColumns::Current);
QByteArray SessionRecordCardLine(const CardOutcome& card, const QString& folder,
                                 RecordColumns columns = RecordColumns::Current);
// The line of a save: the card's time, reader and ATR, "SAVED" as verdict, the file.
QStringList SessionRecordSavedFields(const CardOutcome& card, const QString& folder,
                                     RecordColumns columns = RecordColumns::Current);
QByteArray SessionRecordSavedLine(const CardOutcome& card, const QString& folder,
                                  RecordColumns columns = RecordColumns::Current);

// RFC 4180: a field with a comma, a double quote, CR or LF goes in double quotes, and a
// double quote inside is doubled.
QString CsvField(const QString& text);

}  // namespace qel
