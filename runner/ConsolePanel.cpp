/*
 * Answers the engine's panel calls from the run options and passes changes on through the Hooks,
 * calling each hook only when it is set. Reader choice runs through clearReaderItems and
 * addReaderItem. The first listed entry that PickReader accepts becomes the selection, and its
 * full name replaces wanted_. Messages go to stderr through LiveStatus, so the status line is
 * moved out of their way. exitProgram ends the process after FinalExitStatus has had its check of
 * stdout.
 */
#include "ConsolePanel.h"

#include <cstdio>
#include <cstdlib>

#include "Output.h"

namespace qel {

ConsolePanel::ConsolePanel(const RunOptions& options, LiveStatus& live, Hooks hooks)
    : options_(options),
      live_(live),
      hooks_(std::move(hooks)),
      wanted_(options.readers.value(0)),
      loopCount_(QString::number(options.loopCount)) {}

QString ConsolePanel::chosenReader() const {
    // setReaderSelectedIndex stores any index, so it is checked against the current list. An index
    // out of range yields an empty name.
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= listed_.size()) return QString();
    return listed_[static_cast<std::size_t>(selected_)].fullName;
}

void ConsolePanel::setCycleStatus(const CycleStatus& status) {
    status_ = status;
    if (hooks_.statusChanged) hooks_.statusChanged(status);
}

void ConsolePanel::setVerdict(Verdict verdict) {
    if (verdict_ == verdict) return;
    verdict_ = verdict;
    // The hook gets the unchanged cycle status; a listener reads the new verdict through
    // verdict().
    if (hooks_.statusChanged) hooks_.statusChanged(status_);
}

void ConsolePanel::clearReaderItems() {
    listed_.clear();
    // Resetting to -1 lets addReaderItem make a pick again from the next listing.
    selected_ = -1;
}

void ConsolePanel::addReaderItem(const QString& text, const QString& fullName) {
    listed_.push_back({text, fullName});
    // The engine reselects a chosen reader itself after a reload; this is the operator's
    // pick, made once the reader shows up in the list.
    if (selected_ >= 0) return;
    // PickReader sees a one-entry list, so a result of 0 means this very entry matches wanted_
    // under the supported rule.
    if (PickReader({listed_.back()}, wanted_, hooks_.supported) == 0) {
        selected_ = static_cast<int>(listed_.size()) - 1;
        wanted_ = fullName;
    }
}

QString ConsolePanel::readerText() const {
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= listed_.size()) return QString();
    return listed_[static_cast<std::size_t>(selected_)].text;
}

QString ConsolePanel::waitTimeText() const {
    return QString::number(options_.countdownSeconds);
}

QString ConsolePanel::autoReloadDelayText() const {
    return QString::number(options_.reloadDelaySeconds);
}

void ConsolePanel::printError(const QString& text) {
    live_.printLine(
        stderr, QStringLiteral("%1: %2").arg(QString::fromLatin1(kRunnerName), text).toLocal8Bit());
}

void ConsolePanel::showErrorReport(const QString& message) {
    printError(message);
    if (hooks_.reported) hooks_.reported(message);
}

void ConsolePanel::showUtilityMessage(const QString& text) {
    lastUtilityMessage_ = text;
    printError(text);
    if (hooks_.reported) hooks_.reported(text);
}

void ConsolePanel::showNotice(const QString& text) {
    printError(text);
    if (hooks_.noticed) hooks_.noticed(text);
}

void ConsolePanel::exitProgram(int code) {
    // Without an exit hook, the engine's code is used as the status.
    const int status = hooks_.exit ? hooks_.exit(code) : code;
    // Flushes every stream first. FinalExitStatus then closes stdout and can raise the status when
    // output was lost.
    std::fflush(nullptr);
    std::exit(FinalExitStatus(status));
}

}  // namespace qel
