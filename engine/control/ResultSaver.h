#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "control/EngineContext.h"
#include "control/NonStopLogCut.h"

namespace qel {

class AutoReload;
class CardRecorder;

// Saving the message log to result files: by hand through the save dialog, automatically
// at a card's removal, and before anything would drop a tested card's log unsaved.
class ResultSaver {
  public:
    // `stopRemovalWatch` stops the card cycle's wait for the card's removal, which would
    // save again and empty the log, when an automatic save fails.
    ResultSaver(EngineContext& context, AutoReload& autoReload, CardRecorder& recorder,
                std::function<void()> stopRemovalWatch);

    // A save by hand: the operator confirmed a name in the dialog, then the dialog closed
    // (whether a name was confirmed or not).
    void confirmSaveName();
    void finishManualSave();

    // A card was powered up: its log is now one that must not be dropped unsaved.
    void markCardLogUnsaved() { cardLogUnsaved_ = true; }
    // Saves the log under the next free name. On failure the error passes on, the log
    // stays, and the removal watch and a pending auto reload stop.
    void saveCardLog();
    // saveCardLog, when "Auto Save" is ticked and a tested card's log is unsaved.
    void saveUnsavedCardLog();
    void clearCardLog();
    // How a Loop Non Stop run keeps the log short, which its result files tell.
    NonStopLogCut& nonStopLogCut() { return logCut_; }

  private:
    // A save that has nothing to write (an empty log, or one that is in a file already)
    // says so on the panel and counts as done. False when there is something to write.
    bool nothingToWrite();
    // Sets ResultFileName from the dialog's name; whether that was its stored name (no
    // dialog open: an automatic save).
    bool checkResultName();
    void useName(const QString& name, bool fromStoredName);
    void writeLog(bool fromStoredName);

    EngineContext& context_;
    AutoReload& autoReload_;
    CardRecorder& recorder_;
    std::function<void()> stopRemovalWatch_;
    bool manualNameConfirmed_ = false;
    // A card was powered up and its log has been neither saved nor cleared since.
    bool cardLogUnsaved_ = false;
    // The log as it was last written, and the file it went to: the same log again makes no
    // new file while that one is there.
    NonStopLogCut logCut_;
    std::optional<quint64> savedRevision_;
    QString savedFile_;
};

}  // namespace qel
