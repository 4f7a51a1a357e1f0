#include "engine/ResultSaver.h"

#include <utility>

#include "engine/AutoReload.h"
#include "engine/CardRecorder.h"
#include "engine/MessageLog.h"
#include "engine/OperatorError.h"
#include "engine/StatusTexts.h"
#include "results/ResultFiles.h"

namespace qel {

ResultSaver::ResultSaver(EngineContext& context, AutoReload& autoReload, CardRecorder& recorder,
                         std::function<void()> stopRemovalWatch)
    : context_(context),
      autoReload_(autoReload),
      recorder_(recorder),
      stopRemovalWatch_(std::move(stopRemovalWatch)) {}

void ResultSaver::checkResultName() {
    OperatorPanel& panel = context_.panel;
    QString& name = context_.state.ResultFileName;
    const bool dialogOpen = panel.saveDialogOpen();
    name = panel.saveDialogFileName();
    const auto freeName = FreeResultFileName(name);
    if (!freeName) {
        throw OperatorError(QStringLiteral("No free result file name is left beside %1").arg(name));
    }
    if (*freeName != name) {
        name = *freeName;
        if (!dialogOpen) panel.setSaveDialogStoredName(*freeName);
    }
}

void ResultSaver::writeLog(const QString& path) {
    WriteResultFile(path, context_.log.lines());
    cardLogUnsaved_ = false;
    recorder_.saved(path);
}

void ResultSaver::clearCardLog() {
    context_.log.clear();
    cardLogUnsaved_ = false;
    recorder_.forget();
}

void ResultSaver::saveCardLog() {
    try {
        checkResultName();
        writeLog(context_.state.ResultFileName);
    } catch (const OperatorError&) {
        // Reported once, and the log is kept: the removal watch stops here and so does a
        // pending auto reload, which would empty the log, until the operator has saved it by
        // hand and reloads or chooses the reader again.
        stopRemovalWatch_();
        autoReload_.stop(true);
        context_.panel.setStatusLine(ResultNotSavedText());
        throw;
    }
}

void ResultSaver::saveUnsavedCardLog() {
    if (cardLogUnsaved_ && context_.panel.autoSaveChecked()) saveCardLog();
}

void ResultSaver::SutSaveDialogCanClose(bool& CanClose) {
    (void)CanClose;  // the dialog always closes once a name is confirmed
    context_.handle([&] {
        manualNameConfirmed_ = false;
        checkResultName();
        manualNameConfirmed_ = true;
    });
}

void ResultSaver::SutSaveDialogClose() {
    context_.handle([&] {
        const bool confirmed = std::exchange(manualNameConfirmed_, false);
        const QString& name = context_.state.ResultFileName;
        if (confirmed && !name.isEmpty()) writeLog(name);
    });
}

}  // namespace qel
