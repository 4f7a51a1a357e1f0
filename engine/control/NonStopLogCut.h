#pragma once

#include <QString>
#include <QStringList>

namespace qel {

class MessageLog;

// A Loop Non Stop run empties the message log as a round begins once it is past a limit,
// so that the window stays quick however long the run. The card's result file still says
// what it holds: the card's opening (its ATR and the commands before the rounds), then one
// line that counts the lines of the rounds not kept, then the log as it stands.
class NonStopLogCut {
  public:
    // The card's rounds start: what the log holds now is the card's opening.
    void roundsStart(const MessageLog& log);
    // As a round begins with `roundsDone` rounds over: empties the log once it holds more
    // than `limit` lines, keeping the opening and the count of the lines dropped.
    void cutBeforeRound(MessageLog& log, int limit, int roundsDone);
    // The lines a result file of the card holds: the log's own, unless a cut was made.
    QStringList fileLines(const MessageLog& log) const;
    // Another card's log begins.
    void forget();

  private:
    // Lines of the opening while the log still holds them; -1 when no rounds started.
    int openingLines_ = -1;
    bool cut_ = false;
    QStringList opening_;
    qint64 droppedLines_ = 0;
    int lastDroppedRound_ = 0;
};

}  // namespace qel
