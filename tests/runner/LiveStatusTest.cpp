// The runner's live line: the cycle's state in its own few words.

#include <gtest/gtest.h>

#include <QSet>

#include "LiveStatus.h"
#include "QtPrinting.h"

using qel::CycleState;
using qel::LiveStatusText;

TEST(LiveStatus, WordsOfTheCycle) {
    EXPECT_EQ(LiveStatusText({CycleState::CountingDown, 2}, false),
              QStringLiteral("countdown 2 s"));
    // A negative count is printed as it stands, not clamped to zero.
    EXPECT_EQ(LiveStatusText({CycleState::CountingDown, -1}, false),
              QStringLiteral("countdown -1 s"));
    // The test sets the verdict as it begins and counts on under it.
    EXPECT_EQ(LiveStatusText({CycleState::CountingDown, 2}, true), QStringLiteral("testing"));
    EXPECT_EQ(LiveStatusText({CycleState::WaitingForCard}, false),
              QStringLiteral("waiting for a card"));
    // Only the countdown is overridden by the testing flag: DetectingCard and RemoveCard keep
    // their own words with it set.
    EXPECT_EQ(LiveStatusText({CycleState::DetectingCard}, true),
              QStringLiteral("waiting for a card"));
    EXPECT_EQ(LiveStatusText({CycleState::RemoveCard}, true), QStringLiteral("remove the card"));
    // None has no words, which is why it is left out of the loop below.
    EXPECT_TRUE(LiveStatusText({CycleState::None}, false).isEmpty());
}

TEST(LiveStatus, EveryStoppedStateHasWordsOfItsOwn) {
    QSet<QString> seen;
    // WaitingForCard and RemoveCard are listed too, so their words must also differ from those of
    // every stopped state.
    for (const CycleState state :
         {CycleState::ReaderNotSupported, CycleState::ReaderInUse, CycleState::NoReaderFound,
          CycleState::PowerUpFailed, CycleState::ServiceLost, CycleState::ResultNotSaved,
          CycleState::ClosingWhenCardAnswers, CycleState::WaitingForCard, CycleState::RemoveCard,
          CycleState::PinRefused}) {
        const QString words = LiveStatusText({state}, false);
        EXPECT_FALSE(words.isEmpty()) << static_cast<int>(state);
        // The set catches two states that share their words.
        EXPECT_FALSE(seen.contains(words)) << qPrintable(words);
        seen.insert(words);
    }
}
