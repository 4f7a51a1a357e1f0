#include <gtest/gtest.h>

#include "FakePanel.h"
#include "control/ErrorDispatcher.h"

namespace {

using qel::ErrorDispatcher;
using qel::OperatorError;

TEST(ErrorDispatcher, ReportsWhereTheEventLoopCalledTheHandlerAndEndsTheWholeEvent) {
    FakePanel panel;
    ErrorDispatcher dispatcher(panel);
    bool innerRest = false;
    bool outerRest = false;
    dispatcher.Run([&] {
        dispatcher.Run([&] {
            throw OperatorError(QStringLiteral("'x' is not a valid integer value"));
            innerRest = true;
        });
        outerRest = true;  // a handler that called the failing one ends as well
    });
    EXPECT_FALSE(innerRest);
    EXPECT_FALSE(outerRest);
    EXPECT_EQ(panel.errorReports, QStringList{QStringLiteral("'x' is not a valid integer value")});

    // The next event runs normally.
    bool ran = false;
    dispatcher.Run([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(panel.errorReports.size(), 1);
}

TEST(ErrorDispatcher, DoesNotStackASecondBoxForTheSameMessageWhileTheFirstIsUp) {
    FakePanel panel;
    ErrorDispatcher dispatcher(panel);
    const auto fail = [](const char* text) {
        return [text] { throw OperatorError(QString::fromLatin1(text)); };
    };
    int nested = 0;
    panel.onErrorReport = [&] {
        if (nested++ > 0) return;
        // Ticks delivered while the box is up: the same error again, and another one.
        dispatcher.Run(fail("same"));
        dispatcher.Run(fail("same"));
        dispatcher.Run(fail("other"));
    };
    dispatcher.Run(fail("same"));
    EXPECT_EQ(panel.errorReports, (QStringList{"same", "other"}));

    // Once the box is closed the same error gets a box again.
    dispatcher.Run(fail("same"));
    EXPECT_EQ(panel.errorReports.size(), 3);
}

TEST(ErrorDispatcher, EventsInsideAModalBoxOfAHandlerReportTheirOwnErrors) {
    FakePanel panel;
    ErrorDispatcher dispatcher(panel);
    bool handlerGoesOn = false;
    dispatcher.Run([&] {
        dispatcher.RunModal(
            [&] { dispatcher.Run([] { throw OperatorError(QStringLiteral("tick")); }); });
        handlerGoesOn = true;
    });
    EXPECT_TRUE(handlerGoesOn);
    EXPECT_EQ(panel.errorReports, QStringList{QStringLiteral("tick")});
}

// The window brings what it shows lazily up to date when an event is over: once per event,
// also when it failed, and before the error report, which opens a box over the window.
TEST(ErrorDispatcher, TellsThePanelOnceWhenAnEventIsOverBeforeItsReport) {
    struct Panel : FakePanel {
        QStringList seen;
        void eventHandled() override { seen.append(QStringLiteral("handled")); }
        void showErrorReport(const QString& message) override { seen.append(message); }
    } panel;
    ErrorDispatcher dispatcher(panel);

    dispatcher.Run([&] { dispatcher.Run([] {}); });
    EXPECT_EQ(panel.seen, QStringList{QStringLiteral("handled")});

    panel.seen.clear();
    dispatcher.Run([&] {
        dispatcher.RunModal([&] { dispatcher.Run([] {}); });  // a tick while a box is up
        dispatcher.Run([] { throw OperatorError(QStringLiteral("bad")); });
    });
    EXPECT_EQ(panel.seen, (QStringList{"handled", "handled", "bad"}));
}

}  // namespace
