// What the card does with each command under a fault plan.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FaultPlan.h"

namespace qel::vcard {
namespace {

// One letter per command: A answered, L left before answering, l left right after
// answering, - ignored.
std::string run(FaultSettings settings, const std::vector<std::uint8_t>& instructions) {
    // Each instruction is first offered to beforeCommand; only an Answer goes on to afterAnswer,
    // which may still end the run with "l".
    FaultPlan plan(settings);
    std::string trace;
    for (const auto ins : instructions) {
        switch (plan.beforeCommand(ins)) {
            case FaultPlan::Action::Leave:
                return trace + "L";
            case FaultPlan::Action::Ignore:
                trace += "-";
                continue;
            case FaultPlan::Action::Answer:
                break;
        }
        if (plan.afterAnswer() == FaultPlan::Action::Leave) return trace + "l";
        trace += "A";
    }
    return trace;
}

// Eight instructions; the first B2 is the sixth.
const std::vector<std::uint8_t> kScript{0xA4, 0x20, 0xA4, 0xA4, 0xD2, 0xB2, 0xD2, 0xB2};

FaultSettings settings(std::optional<std::uint64_t> leaveAfter,
                       std::optional<std::uint8_t> leaveAtIns,
                       std::optional<std::uint64_t> muteAfter) {
    FaultSettings result;
    result.leaveAfter = leaveAfter;
    result.leaveAtIns = leaveAtIns;
    result.muteAfter = muteAfter;
    return result;
}

TEST(FaultPlan, Schedules) {
    const auto none = std::nullopt;
    EXPECT_EQ(run(settings(none, none, none), kScript), "AAAAAAAA");
    // leaveAfter 3 answers the third command and then leaves.
    EXPECT_EQ(run(settings(3, none, none), kScript), "AAl");
    EXPECT_EQ(run(settings(0, none, none), kScript), "L");
    // Leaves before the first B2, the sixth command, without answering it.
    EXPECT_EQ(run(settings(none, 0xB2, none), kScript), "AAAAAL");
    EXPECT_EQ(run(settings(none, none, 2), kScript), "AA------");
    // Muting after four commands silences the later B2, so leaveAtIns never fires.
    EXPECT_EQ(run(settings(none, 0xB2, 4), kScript), "AAAA----")
        << "a silent card answers nothing, not even by leaving";
}

TEST(FaultPlan, SilenceCoversEveryLaterMessage) {
    FaultPlan plan(settings(std::nullopt, std::nullopt, 0));
    // silent() turns true only once a command has been ignored, not when the plan is built.
    EXPECT_FALSE(plan.silent());
    EXPECT_EQ(plan.beforeCommand(0xA4), FaultPlan::Action::Ignore);
    EXPECT_TRUE(plan.silent());
}

}  // namespace
}  // namespace qel::vcard
