#pragma once

#include <QObject>

class QPlainTextEdit;

namespace qel {

class MessageLog;

// The text area that shows the message log. The log stays the model; the text area follows
// it lazily: what changed since the last catch-up is handed over in one block (one insert,
// one layout, one scroll-bar update) instead of one per line, which made the window cost
// more than the card's own exchanges.
//
// It catches up when flush() is called: the window does so when an event routine returns,
// when a non-stop run refreshes the window, and at the next turn of the event loop after
// fellBehind().
class MessageLogView : public QObject {
    Q_OBJECT
  public:
    MessageLogView(const MessageLog& log, QPlainTextEdit& view, QObject* parent);

    // Brings the text area up to date with the log; nothing to do costs nothing.
    void flush();

  signals:
    // The log changed while the text area was up to date.
    void fellBehind();

  private:
    void onLineAppended();
    void onLeadingLinesDropped(int count);
    void onCleared();
    void markBehind();
    void removeLeadingBlocks(int count);
    void appendFrom(int first);

    const MessageLog& log_;
    QPlainTextEdit& view_;
    bool behind_ = false;
    // The first `shown_` lines of the log are in the text area, after `stale_` lines at its
    // top that the log has dropped since; with clearPending_ the text area is to be emptied
    // before anything else.
    int shown_ = 0;
    int stale_ = 0;
    bool clearPending_ = false;
};

}  // namespace qel
