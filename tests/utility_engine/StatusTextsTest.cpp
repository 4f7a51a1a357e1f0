// The status line's one table: every state of the cycle has words of its own.

#include <gtest/gtest.h>

#include <QSet>

#include "QtPrinting.h"
#include "control/StatusTexts.h"

using qel::CycleState;
using qel::CycleStatus;

TEST(StatusTexts, EveryStateHasATextOfItsOwn) {
    QSet<QString> seen;
    int index = 0;
    for (const CycleState state : qel::kCycleStates) {
        // The list holds every state, in order, so a state added to the enum and missed
        // here shows up as a gap.
        EXPECT_EQ(static_cast<int>(state), index++);
        const QString text = qel::StatusText({state, 3});
        if (state == CycleState::None) {
            EXPECT_TRUE(text.isEmpty());
            continue;
        }
        EXPECT_FALSE(text.isEmpty()) << static_cast<int>(state);
        EXPECT_FALSE(seen.contains(text)) << qPrintable(text);
        seen.insert(text);
    }
    EXPECT_EQ(static_cast<int>(CycleState::AwaitingCardAnswer), index - 1);
}

TEST(StatusTexts, OnlyTheCountdownShowsItsSeconds) {
    EXPECT_EQ(qel::StatusText({CycleState::CountingDown, 2}), QStringLiteral("2 Sec"));
    EXPECT_EQ(qel::StatusText({CycleState::CountingDown, -1}), QStringLiteral("-1 Sec"));
    for (const CycleState state : qel::kCycleStates) {
        if (state == CycleState::CountingDown) continue;
        EXPECT_EQ(qel::StatusText({state, 2}), qel::StatusText({state, 7}))
            << static_cast<int>(state);
    }
}
