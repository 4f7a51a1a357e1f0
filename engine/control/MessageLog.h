#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace qel {

// The message log as the operator sees it: a list of lines that the test logic appends
// to, clears, counts and saves. The window mirrors it into its text area through the
// signals, so counting and saving never depend on a widget.
//
// A text with line feeds in it is held as the lines the text area shows for it: the
// failure text " of Receive Data.\n" becomes that line followed by an empty line, and a
// dump of more than 256 bytes becomes two lines.
class MessageLog : public QObject {
    Q_OBJECT
  public:
    static constexpr qsizetype kCapacity = 262144;  // characters, line breaks included

    explicit MessageLog(QObject* parent = nullptr);

    void appendLine(const QString& text);
    void appendLine(const char* text);
    void clear();

    int lineCount() const { return static_cast<int>(lines_.size()); }
    const QStringList& lines() const { return lines_; }
    // Moves on with every change of the lines: the same revision is the same log.
    quint64 revision() const { return revision_; }

  signals:
    // One held line was added at the end.
    void lineAppended(const QString& line);
    // The oldest `count` lines were dropped to stay within the capacity.
    void leadingLinesDropped(int count);
    void cleared();

  private:
    void appendOne(const QString& line);

    QStringList lines_;
    qsizetype characters_ = 0;
    quint64 revision_ = 0;
};

}  // namespace qel
