#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "results/CardOutcome.h"
#include "results/CardTally.h"
#include "results/SessionRecord.h"

namespace qel {

class OperatorPanel;

// The outcome of the card under test, from its power-up until its log is emptied: counted
// through its exchanges, finished where its verdict is shown, and written to the session
// record and handed on at that moment and after each save of its log.
class CardRecorder {
  public:
    using Listener = std::function<void(const CardOutcome&)>;
    struct Listeners {
        // Before the session record's line of the card, of a save: what must hold every
        // line the record holds takes it here, so that no kill between the two writes
        // leaves a line in the record only.
        Listener recordingCard;
        Listener recordingSave;
        // After it.
        Listener finished;
        Listener saved;
    };

    // The session record starts on, over the process's current folder, where the result
    // files' automatic names go.
    CardRecorder(OperatorPanel& panel, Listeners listeners);

    void setSessionRecord(const QString& folder, bool on) { record_ = SessionRecord(folder, on); }

    // What the verdicts of the cards started from now on stand on.
    void setVerdictMode(VerdictMode mode) { verdictMode_ = mode; }
    // A fact beside the verdict for the card under test ("PIN refused").
    void note(const QString& text) { card_.note = text; }

    // Every exchange of the card's log goes here.
    CardTally& tally() { return tally_; }

    // A power-up in the reader of this full name: a new card, nothing counted yet.
    void start(const QString& reader, const QByteArray& atr);
    // How the card's test ended: its verdict, the seconds the performance field shows
    // beside it, and what brought the end.
    struct End {
        Verdict verdict = Verdict::Failed;
        QString secondsText;
        double seconds = 0.0;
        CardEnding ending = CardEnding::Failed;
        int rounds = 0;
        bool pseLoop = false;
    };
    void finish(const End& end);
    // Its log was written to `path`. Nothing for a log of no finished card (a PSE loop).
    void saved(const QString& path);
    // Its log was empty and so written nowhere: handed on as a save without a file.
    void savedNothing() { saved(QString()); }
    // Its log was emptied: what is saved from now on is not this card's.
    void forget() { cardFinished_ = false; }

  private:
    // A line that could not be written is the operator's to know, but no reason to stop.
    void notify(const std::optional<QString>& trouble);

    OperatorPanel& panel_;
    SessionRecord record_;
    Listeners listeners_;
    CardTally tally_;
    CardOutcome card_;
    VerdictMode verdictMode_ = VerdictMode::Transport;
    bool cardFinished_ = false;
};

}  // namespace qel
