#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qel {

class OperatorError;

inline constexpr int kFirstCandidateNumber = 1;
inline constexpr int kLastCandidateNumber = 9999;
inline constexpr qsizetype kResultNameLength = 19;  // "TestResult_0002.log"

// "TestResult_" and the number in four digits, then ".log".
QString CandidateResultName(int number);

// Whether anything holds that name: a file, a folder or a symbolic link, dangling or not.
bool ResultNameTaken(const QString& path);

// The name a save may write to without overwriting anything: the name itself when it is
// free; otherwise the lowest free candidate from 1 to 9999. A name that ends in a result
// file's name ("TestResult_0001.log") gets the candidate in place of its last 19
// characters; any other name gets it beside itself in its folder. Nothing when every
// candidate is taken.
std::optional<QString> FreeResultFileName(const QString& name);

// "No free result file name is left beside <name>".
OperatorError NoFreeResultName(const QString& name);

// How a temporary file takes its final name without replacing anything there.
enum class ClaimWay {
    Rename,  // renameat2 with RENAME_NOREPLACE
    Link,    // a hard link, then the temporary name removed
};

// Gives the file at `temporary` the name `name`, only if nothing holds `name` at that
// instant. Returns 0, EEXIST when something holds it (the temporary file stays), or the
// errno of another failure (EINVAL or ENOSYS from Rename: the file system cannot).
int ClaimResultName(const QString& temporary, const QString& name, ClaimWay way);

// Writes the lines, each ended by CR LF (an empty list gives 0 bytes), into a new file
// under `name`, or, when something takes that name before the file is in place, under the
// next free name by the rules of FreeResultFileName. Nothing is ever replaced or written
// through a link; the file appears whole or not at all. Returns the name written. Throws
// OperatorError "Cannot create file <name>", "Failed to Save Stream" or NoFreeResultName.
// `beforeClaim` runs just before each name is claimed (for tests of a name taken then).
QString SaveResultFile(const QString& name, const QStringList& lines,
                       const std::function<void(const QString&)>& beforeClaim = {});

}  // namespace qel
