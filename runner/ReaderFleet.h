#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "JunitReport.h"
#include "RunOptions.h"
#include "RunSummary.h"

namespace qel {

// Several readers side by side: one child qel-bench-run per reader, since the library
// holds one context and one trace per process. Each child works in a subfolder of the
// output folder named after its reader and reports its cards as JSON lines, which this
// process prints as they come, with the reader, and adds up into a combined summary.
// A child that fails or loses its reader ends alone; the others go on.
class ReaderFleet : public QObject {
    Q_OBJECT
  public:
    ReaderFleet(const RunOptions& options, QString program, QObject* parent = nullptr);
    ~ReaderFleet() override;

    // Lists the readers, starts a child for each one asked for, or ends the event loop
    // with 1 (no library) or 4 (a reader not there) at once. The readers are accepted by
    // the run's reader-name file, and so are they in each child.
    void start();
    // Ctrl-C, SIGTERM: passed on to every child, which ends orderly; the summary follows
    // once all have ended.
    void stop();

  private:
    struct Child;
    std::vector<QString> readersToTest(int* failure, QString* message) const;
    void launch(const QString& fullName);
    void readCards(Child& child);
    void readErrors(Child& child, bool ended);
    void childEnded(Child& child, int exitCode, QProcess::ExitStatus how);
    void endIfAllEnded();
    void finish(int status, const QString& message);
    // Once every child has ended, so that a line is counted once.
    void tellRecordLinesWaiting() const;
    // The JUnit report anew; a report that cannot be written ends the run as lost output.
    void writeJunit();

    const RunOptions& options_;
    QString program_;
    std::vector<std::unique_ptr<Child>> children_;
    // The longest reader name, which the text lines are aligned on.
    qsizetype nameWidth_ = 0;
    bool stopping_ = false;
    JunitReport junit_;
    bool junitLost_ = false;
};

}  // namespace qel
