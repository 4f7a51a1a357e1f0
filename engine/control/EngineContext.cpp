/*
 * Names state.lReturn's code through StatusText, then logs the name or shows it in a box.
 */
#include "control/EngineContext.h"

#include "control/MessageLog.h"
#include "control/ReturnCodeName.h"

namespace qel {

void EngineContext::logReturnCodeName() {
    GetReturnCodeName(state.lReturn, state.StatusText.data());
    log.appendLine(state.StatusText.data());
}

void EngineContext::showReturnCodeBox() {
    GetReturnCodeName(state.lReturn, state.StatusText.data());
    const QString text = QString::fromLatin1(state.StatusText.data());
    // Inside RunModal, events within the box report their own errors.
    dispatcher.RunModal([&] { panel.showUtilityMessage(text); });
}

}  // namespace qel
