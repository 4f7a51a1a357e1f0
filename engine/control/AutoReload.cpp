/*
 * Counts down once a second from the auto-reload delay and calls `reload` when NextAutoReloadStep
 * says so. The shared state's AutoReloadCountDown holds the seconds left between ticks, and the
 * panel's box and countdown row show the setting and the time left.
 */
#include "control/AutoReload.h"

#include "control/Conversions.h"
#include "results/LoopSettings.h"

namespace qel {

AutoReload::AutoReload(EngineContext& context, std::function<void()> reload)
    : context_(context),
      reload_(std::move(reload)),
      decTimeTimer_(context.makeTimer("DecTimeTimer", 1000, this, &AutoReload::countDownToReload)) {
}

void AutoReload::start() {
    const QString delay = context_.panel.autoReloadDelayText();
    // Unticked, the box is not in use: whatever it holds is no reason to fail a card.
    if (!context_.panel.autoReloadChecked() && !ParseInteger(delay)) return;
    // An unticked box holding a number that parses still starts the countdown; a ticked box passes
    // its text to BoxNumber whatever it holds.
    context_.state.AutoReloadCountDown = BoxNumber(NumberBox::AutoReloadDelay, delay);
    decTimeTimer_->start();
}

void AutoReload::stop(bool clearRow) {
    decTimeTimer_->stop();
    if (clearRow) context_.panel.setDecTimeText(QString());
}

void AutoReload::cancel() {
    // The row is cleared only while a countdown runs, so cancelling when none runs leaves the row
    // as it is.
    if (decTimeTimer_->isActive()) stop(true);
}

void AutoReload::autoReloadToggled() {
    context_.handle(
        [&] { context_.panel.setCountdownRowVisible(context_.panel.autoReloadChecked()); });
}

void AutoReload::countDownToReload() {
    context_.handle([&] {
        int32_t& secondsLeft = context_.state.AutoReloadCountDown;
        switch (NextAutoReloadStep(context_.panel.autoReloadChecked(), secondsLeft)) {
            case AutoReloadStep::Stop:
                decTimeTimer_->stop();
                break;
            case AutoReloadStep::Show:
                context_.panel.setDecTimeText(SecondsText(secondsLeft));
                break;
            case AutoReloadStep::Reload:
                // The timer is stopped before `reload_` runs, so no further tick arrives while the
                // reload works.
                decTimeTimer_->stop();
                reload_();
                break;
        }
    });
}

}  // namespace qel
