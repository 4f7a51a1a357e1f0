#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "ConsolePanel.h"
#include "JunitReport.h"
#include "LiveStatus.h"
#include "RecordDatabase.h"
#include "RunOptions.h"
#include "RunSummary.h"
#include "control/PinSetting.h"
#include "results/CardOutcome.h"
#include "script/ScriptParser.h"

namespace qel {

class TestController;

// One reader's run of qel-bench-run: the engine behind a console panel, card after card,
// one line per card on stdout, and at the end the orderly shutdown that closing the
// window brings (connection released, library closed, trace complete), the summary and
// the exit status. The event loop does the rest, as it does for the window.
class ReaderRun : public QObject {
    Q_OBJECT
  public:
    // `sessionRecord`: TestSession.csv in the output folder, on or off (the setting).
    ReaderRun(const RunOptions& options, const TestCardPin& pin, bool sessionRecord,
              QObject* parent = nullptr);
    ~ReaderRun() override;

    // The script the cards run; none (the default): the built-in one.
    void setScript(std::optional<script::ScriptFile> file);
    // Opens the library and chooses the reader; the run then goes on in the event loop.
    // Ends the application's event loop with the exit status once the run is over.
    void start();
    // Ctrl-C, SIGTERM: the run ends after the event in progress.
    void stop();
    // A call into the library that was given up at the end still runs: the process must
    // end without waiting for it (or for anything that would call the library).
    bool callGivenUp() const;

  private:
    void cardFinished(const CardOutcome& card);
    void cardSaved(const CardOutcome& card);
    void complete(const CardOutcome& card);
    void completePending();
    void statusChanged(const CycleStatus& status);
    void watchFailedPowerUp();
    void reloadLater();
    // The service has gone: its return is waited for up to --service-wait, then the run
    // goes on with a reload, as the operator's, or ends when the library cannot be opened.
    void serviceLost();
    void probeService();
    void closeDeadContext();
    void showLive();
    // Ends the run once, after the event in progress.
    void finishLater(int status, const QString& message = QString());
    void finish(int status, const QString& message);
    void printSummary();
    // The record database's sending ends with the run: what it has not taken is named.
    void finishDatabase();
    // The JUnit report anew; one that cannot be written ends the run as lost output does.
    void writeJunit();
    // Ended by a signal before the cards asked for were tested.
    bool interrupted() const;
    // The status for a run ended for `reason` (a status, or -1 for none) by the one
    // precedence, with its cards, a signal and a lost record line taken in.
    int exitStatus(int reason) const;

    const RunOptions& options_;
    LiveStatus live_;
    ConsolePanel panel_;
    std::unique_ptr<TestController> controller_;
    RunSummary summary_;
    int cards_ = 0;
    // A tested card whose line waits for its result file.
    std::optional<CardOutcome> pending_;
    bool finishing_ = false;
    bool stopped_ = false;     // by a signal
    bool recordLost_ = false;  // a session record line was not written
    JunitReport junit_;
    std::unique_ptr<db::RecordDatabase> database_;  // none without --record-db
    bool junitLost_ = false;                        // the JUnit report could not be written
    // After a failed power-up the window waits for the operator; the runner waits for the
    // card to be taken out, then chooses the reader again, as the operator would.
    QTimer* removalWatch_;
    // While the service is away: a look each second whether it answers again.
    QTimer* serviceWatch_;
    QElapsedTimer serviceLostFor_;
    bool serviceWaiting_ = false;
};

}  // namespace qel
