#pragma once

#include <QObject>

class QEvent;

// While the test logic waits for a card that does not answer, the window's thread is held
// in that wait. A pass of the pump lets the window paint and hear a close request in the
// meantime; everything that would run the test logic again waits for the card's answer:
// timer ticks are held back (they come again), the operator's input is posted again for
// later, and socket notifiers (the shutdown signals, which the wait hears itself) wait
// too.
class HangingCallPump : public QObject {
  public:
    explicit HangingCallPump(QObject* parent = nullptr);

    // Delivers what may run now, once; a pass from inside a pass does nothing.
    void pass();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool passing_ = false;
};
