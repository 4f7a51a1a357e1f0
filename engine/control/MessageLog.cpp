#include "control/MessageLog.h"

namespace qel {

MessageLog::MessageLog(QObject* parent) : QObject(parent) {}

void MessageLog::appendLine(const QString& text) {
    // Each line feed starts a new line, exactly as the text area shows the text.
    for (const QString& line : text.split(u'\n')) appendOne(line);
}

void MessageLog::appendLine(const char* text) {
    appendLine(QString::fromLocal8Bit(text));
}

void MessageLog::appendOne(const QString& text) {
    // A single line never outgrows the whole log; then the oldest lines make room, so the
    // latest trace, the one that tells what went wrong, is always kept.
    const QString line = text.left(kCapacity);
    const qsizetype added = line.size() + (lines_.isEmpty() ? 0 : 1);
    int dropped = 0;
    qsizetype characters = characters_;
    while (dropped < lines_.size() && characters + added > kCapacity) {
        const bool lastOne = dropped + 1 == lines_.size();
        characters -= lines_[dropped].size() + (lastOne ? 0 : 1);
        ++dropped;
    }
    if (dropped > 0) {
        lines_.remove(0, dropped);
        characters_ = characters;
        emit leadingLinesDropped(dropped);
    }
    characters_ += line.size() + (lines_.isEmpty() ? 0 : 1);
    lines_.append(line);
    ++revision_;
    emit lineAppended(line);
}

void MessageLog::clear() {
    lines_.clear();
    characters_ = 0;
    ++revision_;
    emit cleared();
}

}  // namespace qel
