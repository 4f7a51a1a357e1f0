#include "MessageLogView.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "control/MessageLog.h"

namespace qel {

MessageLogView::MessageLogView(const MessageLog& log, QPlainTextEdit& view, QObject* parent)
    : QObject(parent), log_(log), view_(view) {
    connect(&log, &MessageLog::lineAppended, this, &MessageLogView::onLineAppended);
    connect(&log, &MessageLog::leadingLinesDropped, this, &MessageLogView::onLeadingLinesDropped);
    connect(&log, &MessageLog::cleared, this, &MessageLogView::onCleared);
}

void MessageLogView::onLineAppended() {
    markBehind();
}

void MessageLogView::onLeadingLinesDropped(int count) {
    // Dropped lines that never reached the text area need nothing; the others leave its top.
    const int shownDropped = std::min(count, shown_);
    shown_ -= shownDropped;
    stale_ += shownDropped;
    markBehind();
}

void MessageLogView::onCleared() {
    // While waiting for a card the log is cleared every 400 ms; an empty text area stays
    // untouched then.
    if (shown_ == 0 && stale_ == 0) return;
    clearPending_ = true;
    shown_ = 0;
    stale_ = 0;
    markBehind();
}

void MessageLogView::markBehind() {
    if (behind_) return;
    behind_ = true;
    emit fellBehind();
}

void MessageLogView::flush() {
    if (!behind_) return;
    behind_ = false;
    if (clearPending_) {
        view_.clear();
        clearPending_ = false;
    }
    if (stale_ > 0) {
        removeLeadingBlocks(stale_);
        stale_ = 0;
    }
    if (log_.lineCount() > shown_) appendFrom(shown_);
}

void MessageLogView::removeLeadingBlocks(int count) {
    QTextCursor cursor(view_.document());
    cursor.movePosition(QTextCursor::Start);
    if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count)) {
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void MessageLogView::appendFrom(int first) {
    const QStringList& lines = log_.lines();
    // The paragraph separator breaks lines as a line feed would, but a line that ends in a
    // carriage return stays two lines, as it was when each line was appended on its own.
    const QChar separator = QChar::ParagraphSeparator;
    qsizetype size = 0;
    for (qsizetype i = first; i < lines.size(); ++i) size += lines[i].size() + 1;
    QString text;
    text.reserve(size);
    // The text area takes an append to an empty text as its first line; when that empty
    // text is itself a shown (empty) line, the block starts with its line break.
    if (first > 0 && view_.document()->isEmpty()) text += separator;
    for (qsizetype i = first; i < lines.size(); ++i) {
        if (i > first) text += separator;
        text += lines[i];
    }
    // Scrolling down to the new end would lay out every line between the old top and the
    // new one, most of them never shown; with the viewport's updates off the text area only
    // moves its top line, and lays out what it shows when it paints.
    QWidget* viewport = view_.viewport();
    const bool updates = viewport->updatesEnabled();
    viewport->setUpdatesEnabled(false);
    view_.appendPlainText(text);
    viewport->setUpdatesEnabled(updates);
    shown_ = static_cast<int>(lines.size());
}

}  // namespace qel
