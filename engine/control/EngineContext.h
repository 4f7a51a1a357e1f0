#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <utility>

#include "control/ErrorDispatcher.h"
#include "control/OperatorPanel.h"
#include "control/TestState.h"

namespace qel {

class MessageLog;
class ServiceGate;

// What every part of the controller works with: the operator's panel, the one error
// dispatcher (one for all parts, so that a routine calling another part's routine still
// lets its error end the whole event), the working record, the message log and the gate
// through which every call into the library goes.
struct EngineContext {
    OperatorPanel& panel;
    ErrorDispatcher& dispatcher;
    TestState& state;
    MessageLog& log;
    ServiceGate& gate;
    // Parent of every timer of the parts, so the timers live as long as the controller.
    QObject& timerParent;

    // Runs an event routine's body; see ErrorDispatcher::Run.
    template <class Body>
    void handle(Body&& body) {
        dispatcher.Run(std::forward<Body>(body));
    }

    // The name of lReturn's code, through StatusText, as a line of the message log.
    void logReturnCodeName();
    // The same name in the "QEL SUT Utility" box.
    void showReturnCodeBox();

    // A stopped timer of a part, whose ticks call `tick` on `owner`.
    template <class Owner>
    QTimer* makeTimer(const char* name, int intervalMs, Owner* owner, void (Owner::*tick)()) {
        auto* timer = new QTimer(&timerParent);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setInterval(intervalMs);
        // Each tick routine reports its own errors (see handle()), so a tick never lets an
        // exception into the event loop.
        QObject::connect(timer, &QTimer::timeout, &timerParent,
                         [owner, tick] { (owner->*tick)(); });
        return timer;
    }
};

}  // namespace qel
