// Program entry of the reader test utility.

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "Main_QelTest.h"
#include "core/PinSetting.h"
#include "core/TestController.h"

namespace {

constexpr int kSettingErrorExit = 2;

struct Options {
    bool pseLoop = false;
};

// Reads the command line before any window exists, so that --help, --version and a bad
// option answer on the console without a display. Exits for those three.
Options parseCommandLine(int argc, char* argv[]) {
    const QCoreApplication console(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QelPcScTest"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.02"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tests smart-card readers, and the cards in them, through the PC/SC "
                       "service. Result files and Readername.txt are taken from the current "
                       "folder. The PIN of the test cards comes from %1, else from the "
                       "TestCardPin key of %2.")
            .arg(QString::fromLatin1(qel::kPinEnvironmentVariable), qel::PinSettingsFilePath()));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption pseLoop(
        QStringLiteral("pse-loop"),
        QStringLiteral("After each power-up run the selection loop of the payment system "
                       "environment (1PAY.SYS.DDF01) instead of the command script."));
    parser.addOption(pseLoop);
    parser.process(console);
    return Options{parser.isSet(pseLoop)};
}

}  // namespace

int main(int argc, char* argv[]) {
    const Options options = parseCommandLine(argc, argv);

    const qel::PinLoadResult pin = qel::LoadTestCardPin();
    if (!pin.pin) {
        std::fprintf(stderr, "QelPcScTest: cannot start: %s\n", qPrintable(pin.error));
        return kSettingErrorExit;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QelPcScTest"));
    QApplication::setApplicationVersion(QStringLiteral("1.02"));
    QApplication::setWindowIcon(TForm1::applicationIcon());
    try {
        // Creating the window opens the library; when that fails it ends the program with 1.
        TForm1 window(*pin.pin);
        Form1 = &window;
        window.controller()->setPseLoopMode(options.pseLoop);
        window.show();
        QApplication::exec();
        Form1 = nullptr;
    } catch (const std::exception& error) {
        Form1 = nullptr;
        TForm1::showDefaultErrorReport(QString::fromLocal8Bit(error.what()), nullptr);
    }
    return 0;
}
