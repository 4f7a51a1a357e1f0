/*
 * Counts the answered commands and turns the settings into an action before and after each answer.
 */
#include "FaultPlan.h"

namespace qel::vcard {

FaultPlan::Action FaultPlan::beforeCommand(std::uint8_t ins) {
    if (silent_) return Action::Ignore;
    if (settings_.leaveAtIns == ins) return Action::Leave;
    // Checking here as well makes leaveAfter 0 leave before the first command; a reached leave
    // wins over a reached mute.
    if (settings_.leaveAfter && answered_ >= *settings_.leaveAfter) return Action::Leave;
    if (settings_.muteAfter && answered_ >= *settings_.muteAfter) {
        silent_ = true;
        return Action::Ignore;
    }
    return Action::Answer;
}

std::chrono::milliseconds FaultPlan::delayOfAnswer() const {
    const auto& slow = settings_.slowCommand;
    // Example: delay 100 ms and slowCommand {3, 500 ms} make the third answer wait 600 ms.
    return settings_.delay +
           (slow && slow->first == answered_ + 1 ? slow->second : std::chrono::milliseconds(0));
}

FaultPlan::Action FaultPlan::afterAnswer() {
    ++answered_;
    if (settings_.leaveAfter && answered_ >= *settings_.leaveAfter) return Action::Leave;
    return Action::Answer;
}

}  // namespace qel::vcard
