#pragma once

#include <QObject>

class QPlainTextEdit;
class QTimer;

namespace qel {

class MessageLog;

// The text area that shows the message log. The log stays the model; the text area follows
// it lazily: what changed since the last catch-up is handed over in one block (one insert,
// one layout, one scroll-bar update) instead of one per line, which made the window cost
// more than the card's own exchanges.
//
// It catches up when flush() is called (the window does so when an event routine returns
// and, during a non-stop run, when it refreshes), and at the latest at the next turn of the
// event loop, for changes made outside any event routine.
class MessageLogView : public QObject {
    Q_OBJECT
  public:
    MessageLogView(const MessageLog& log, QPlainTextEdit& view, QObject* parent);

    // Brings the text area up to date with the log; nothing to do costs nothing.
    void flush();

  private:
    void onLineAppended();
    void onLeadingLinesDropped(int count);
    void onCleared();
    void scheduleCatchUp();
    void removeLeadingBlocks(int count);
    void appendFrom(int first);

    const MessageLog& log_;
    QPlainTextEdit& view_;
    QTimer* nextTurn_;
    // The first `shown_` lines of the log are in the text area, after `stale_` lines at its
    // top that the log has dropped since; with clearPending_ the text area is to be emptied
    // before anything else.
    int shown_ = 0;
    int stale_ = 0;
    bool clearPending_ = false;
};

}  // namespace qel
