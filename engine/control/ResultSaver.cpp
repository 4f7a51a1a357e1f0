#include "control/ResultSaver.h"

#include <utility>

#include "control/AutoReload.h"
#include "control/CardRecorder.h"
#include "control/MessageLog.h"
#include "control/OperatorError.h"
#include "results/ResultFiles.h"

namespace qel {

ResultSaver::ResultSaver(EngineContext& context, AutoReload& autoReload, CardRecorder& recorder,
                         std::function<void()> stopRemovalWatch)
    : context_(context),
      autoReload_(autoReload),
      recorder_(recorder),
      stopRemovalWatch_(std::move(stopRemovalWatch)) {}

bool ResultSaver::checkResultName() {
    OperatorPanel& panel = context_.panel;
    const bool fromStoredName = !panel.saveDialogOpen();
    const QString name = panel.saveDialogFileName();
    context_.state.ResultFileName = name;
    const auto freeName = FreeResultFileName(name);
    if (!freeName) throw NoFreeResultName(name);
    useName(*freeName, fromStoredName);
    return fromStoredName;
}

void ResultSaver::useName(const QString& name, bool fromStoredName) {
    QString& current = context_.state.ResultFileName;
    if (name == current) return;
    current = name;
    // The automatic saves go on from the number they took; a name the operator confirmed
    // stays in the dialog as confirmed.
    if (fromStoredName) context_.panel.setSaveDialogStoredName(name);
}

bool ResultSaver::nothingToWrite() {
    std::optional<SaveNote> note;
    if (context_.log.lineCount() == 0) {
        note = SaveNote{SaveNote::Kind::NothingToSave, {}};
    } else if (savedRevision_ == context_.log.revision() && ResultNameTaken(savedFile_)) {
        note = SaveNote{SaveNote::Kind::AlreadySaved, savedFile_};
    }
    if (!note) return false;
    // Nothing of the card is lost: its log is empty or in a file already.
    const bool cardLogWasUnsaved = std::exchange(cardLogUnsaved_, false);
    if (note->kind == SaveNote::Kind::NothingToSave && cardLogWasUnsaved) recorder_.savedNothing();
    context_.panel.showSaveNote(*note);
    return true;
}

void ResultSaver::writeLog(bool fromStoredName) {
    // Another program may have taken the name since it was checked; the name written is
    // the one the file holds.
    useName(SaveResultFile(context_.state.ResultFileName, logCut_.fileLines(context_.log)),
            fromStoredName);
    cardLogUnsaved_ = false;
    savedRevision_ = context_.log.revision();
    savedFile_ = context_.state.ResultFileName;
    recorder_.saved(context_.state.ResultFileName);
}

void ResultSaver::clearCardLog() {
    context_.log.clear();
    logCut_.forget();
    cardLogUnsaved_ = false;
    recorder_.forget();
}

void ResultSaver::saveCardLog() {
    if (nothingToWrite()) return;
    try {
        writeLog(checkResultName());
    } catch (const OperatorError&) {
        // Reported once, and the log is kept: the removal watch stops here and so does a
        // pending auto reload, which would empty the log, until the operator has saved it by
        // hand and reloads or chooses the reader again.
        stopRemovalWatch_();
        autoReload_.stop(true);
        context_.panel.setCycleStatus({CycleState::ResultNotSaved});
        throw;
    }
}

void ResultSaver::saveUnsavedCardLog() {
    if (cardLogUnsaved_ && context_.panel.autoSaveChecked()) saveCardLog();
}

void ResultSaver::confirmSaveName() {
    context_.handle([&] {
        manualNameConfirmed_ = false;
        // The confirmed name still leads the automatic saves that follow.
        if (nothingToWrite()) return;
        checkResultName();
        manualNameConfirmed_ = true;
    });
}

void ResultSaver::finishManualSave() {
    context_.handle([&] {
        const bool confirmed = std::exchange(manualNameConfirmed_, false);
        if (confirmed && !context_.state.ResultFileName.isEmpty()) writeLog(false);
    });
}

}  // namespace qel
