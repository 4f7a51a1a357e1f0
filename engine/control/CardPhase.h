#pragma once

namespace qel {

// Where a card's road stands in the engine: which step runs, or waits for its next tick.
// The status line (CycleState) tells the operator; this tells the engine and its front
// ends what the cycle is doing, whatever the line shows.
enum class CardPhase {
    Idle,               // nothing runs for a card: no reader accepted, a reset, a lost
                        // service, a failed power-up or a save that failed
    WaitingForCard,     // the chosen reader is looked at for a card
    CountingDown,       // a card is in: the seconds before its test
    PoweringUp,         // the count-down is over: the card is powered up
    RunningScript,      // the command script runs, within one event
    NonStopRun,         // a non-stop run waits for its next round
    PseLoop,            // the PSE loop runs, an exchange a tick
    WaitingForRemoval,  // the card is done: its removal is watched for
};

}  // namespace qel
