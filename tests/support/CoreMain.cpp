// Every test of the engine without a window (its timers, the record, the report's input,
// the runner's core) runs inside a core application: the timers need an event loop, and
// QProcess and the settings want an application object around them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestLocale.h"

int main(int argc, char** argv) {
    qel::test::PinTestLocale();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
