// Every test of the window (its controls over the scripted service, the program as a child,
// the window on the bench) needs a widget application around it. Without a display (test
// discovery runs the program bare), the offscreen platform serves. Fonts are laid out at
// 96 dpi whatever the screen says, so sizes in pixels hold on any machine.
#include <gtest/gtest.h>

#include <QApplication>

#include "TestLocale.h"

int main(int argc, char** argv) {
    qel::test::PinTestLocale();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
