#include "control/AutoReload.h"

#include "control/Conversions.h"
#include "results/LoopSettings.h"

namespace qel {

AutoReload::AutoReload(EngineContext& context, std::function<void()> reload)
    : context_(context),
      reload_(std::move(reload)),
      decTimeTimer_(context.makeTimer("DecTimeTimer", 1000, this, &AutoReload::DecTimeTimerTimer)) {
}

void AutoReload::start() {
    context_.state.AutoReloadCountDown = StrToInt(context_.panel.autoReloadDelayText());
    decTimeTimer_->start();
}

void AutoReload::stop(bool clearRow) {
    decTimeTimer_->stop();
    if (clearRow) context_.panel.setDecTimeText(QString());
}

void AutoReload::AutoConnectCheckBoxClick() {
    context_.handle(
        [&] { context_.panel.setCountdownRowVisible(context_.panel.autoReloadChecked()); });
}

void AutoReload::DecTimeTimerTimer() {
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
                decTimeTimer_->stop();
                reload_();
                break;
        }
    });
}

}  // namespace qel
