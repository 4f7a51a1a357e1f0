#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qel {

inline constexpr int kFirstCandidateNumber = 2;
inline constexpr int kLastCandidateNumber = 9998;
inline constexpr qsizetype kResultNameLength = 19;  // "TestResult_0002.log"

// "TestResult_" and the number in four digits, then ".log".
QString CandidateResultName(int number);

// Whether a file (not a folder) of that name exists.
bool ResultFileExists(const QString& path);

// The name a save may write to without overwriting an existing file: the name itself when
// no file has it; otherwise the lowest free candidate from 2 to 9998, put in place of the
// last 19 characters (or, for a shorter name, beside it in its folder). Nothing when
// every candidate is taken.
std::optional<QString> FreeResultFileName(const QString& name);

// Writes the lines, each ended by CR LF, as the whole new content of the file (an empty
// list gives 0 bytes). Throws OperatorError "Cannot create file <path>" or
// "Failed to Save Stream".
void WriteResultFile(const QString& path, const QStringList& lines);

}  // namespace qel
