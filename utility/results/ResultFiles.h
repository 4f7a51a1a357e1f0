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

// Whether anything holds that name: a file, a folder or a symbolic link, dangling or not.
bool ResultNameTaken(const QString& path);

// The name a save may write to without overwriting anything: the name itself when it is
// free; otherwise the lowest free candidate from 2 to 9998. A name that ends in a result
// file's name ("TestResult_0001.log") gets the candidate in place of its last 19
// characters; any other name gets it beside itself in its folder. Nothing when every
// candidate is taken.
std::optional<QString> FreeResultFileName(const QString& name);

// Writes the lines, each ended by CR LF, as the whole new content of the file (an empty
// list gives 0 bytes); never through a symbolic link. Throws OperatorError
// "Cannot create file <path>" or "Failed to Save Stream".
void WriteResultFile(const QString& path, const QStringList& lines);

}  // namespace qel
