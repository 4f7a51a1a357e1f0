#pragma once

#include <QSet>
#include <QString>
#include <utility>

#include "control/OperatorError.h"
#include "control/OperatorPanel.h"

namespace qel {

// Calls event handlers and reports an OperatorError where the event loop called the
// handler: a handler that calls another handler directly lets the error pass up to the
// outermost one, so the error ends the whole event, not just the inner routine.
//
// While a report for one message is up, its modal box runs the event loop; a timer tick
// that raises the same message again then is not stacked as a second box.
class ErrorDispatcher {
  public:
    explicit ErrorDispatcher(OperatorPanel& panel) : panel_(panel) {}

    template <class Handler>
    void Run(Handler&& handler) {
        if (depth_ > 0) {
            DepthGuard guard(depth_);
            std::forward<Handler>(handler)();
            return;
        }
        QString message;
        bool failed = false;
        {
            DepthGuard guard(depth_);
            try {
                std::forward<Handler>(handler)();
            } catch (const OperatorError& error) {
                message = error.message();
                failed = true;
            }
        }
        panel_.eventHandled();
        if (failed) Report(message);
    }

    // For modal boxes that a handler opens itself: events that run inside the box's loop
    // are events of their own and get their own report.
    template <class Modal>
    void RunModal(Modal&& modal) {
        const int saved = std::exchange(depth_, 0);
        struct Restore {
            int& depth;
            int saved;
            ~Restore() { depth = saved; }
        } restore{depth_, saved};
        std::forward<Modal>(modal)();
    }

    void Report(const QString& message) {
        if (shown_.contains(message)) return;
        shown_.insert(message);
        struct Forget {
            QSet<QString>& shown;
            const QString& message;
            ~Forget() { shown.remove(message); }
        } forget{shown_, message};
        panel_.showErrorReport(message);
    }

  private:
    struct DepthGuard {
        explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
        ~DepthGuard() { --depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        int& depth_;
    };

    OperatorPanel& panel_;
    int depth_ = 0;
    QSet<QString> shown_;
};

}  // namespace qel
