#pragma once

#include <QTimer>
#include <functional>

#include "control/EngineContext.h"

namespace qel {

// The automatic reload: the countdown that a test run starts and a card's removal stops,
// and the check box that shows its row.
class AutoReload {
  public:
    // `reload` runs the reload (the Reload button's routine) when the countdown runs out.
    AutoReload(EngineContext& context, std::function<void()> reload);

    QTimer& decTimeTimer() { return *decTimeTimer_; }

    void countDownToReload();
    void autoReloadToggled();

    // A test run began: counts down from the delay the operator set, read now. Throws
    // BadNumber when "Auto Reload" is ticked and the delay is no whole number.
    void start();
    // Stops the countdown; with `clearRow` the row shows no seconds any more.
    void stop(bool clearRow);
    // A countdown under way is called off, its row emptied; without one nothing changes.
    void cancel();

  private:
    EngineContext& context_;
    std::function<void()> reload_;
    QTimer* decTimeTimer_;
};

}  // namespace qel
