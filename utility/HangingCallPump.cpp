#include "HangingCallPump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <utility>

HangingCallPump::HangingCallPump(QObject* parent) : QObject(parent) {}

void HangingCallPump::pass() {
    if (std::exchange(passing_, true)) return;
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
    QCoreApplication::instance()->removeEventFilter(this);
    passing_ = false;
}

bool HangingCallPump::eventFilter(QObject* watched, QEvent* event) {
    // Ticks come again at their next interval, and a socket stays readable until it is
    // read: held back here, neither is lost. (Not every event dispatcher leaves the socket
    // notifiers alone when asked to.)
    switch (event->type()) {
        case QEvent::Timer:
        case QEvent::SockAct:
        case QEvent::SockClose:
            return true;
        default:
            break;
    }
    // The window system keeps the operator's own input for later; input made inside the
    // application (a test's hands) is kept here the same way.
    if (event->isInputEvent()) {
        QCoreApplication::postEvent(watched, event->clone());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
