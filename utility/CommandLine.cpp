#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "control/PinSetting.h"

namespace {

const QCommandLineOption& pseLoopOption() {
    static const QCommandLineOption option(
        QStringLiteral("pse-loop"),
        QStringLiteral("After each power-up run the selection loop of the payment system "
                       "environment (1PAY.SYS.DDF01) instead of the command script."));
    return option;
}

// The options that the program knows, on a parser that reads "-platform" as one word, as
// the application does, so that no letter of "-reverse" or "-stylesheet" passes for -v or -h.
void describeOptions(QCommandLineParser& parser) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Tests smart-card readers, and the cards in them, through the PC/SC "
                       "service. Result files and Readername.txt are taken from the current "
                       "folder. The PIN of the test cards comes from %1, else from the "
                       "TestCardPin key of %2. The standard options of Qt applications "
                       "(-platform, -style, ...) apply; unknown options are ignored with a "
                       "warning.")
            .arg(QString::fromLatin1(qel::kPinEnvironmentVariable), qel::PinSettingsFilePath()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(pseLoopOption());
}

}  // namespace

void AnswerHelpAndVersion(int argc, char* argv[]) {
    const QCoreApplication console(argc, argv);
    QCommandLineParser parser;
    describeOptions(parser);
    // Unknown options, the application's own among them, are left for ReadProgramOptions.
    (void)parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
}

ProgramOptions ReadProgramOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments)) {
        // The exit statuses are the library's and the PIN setting's; a typing error on the
        // command line is no reason to refuse a test.
        for (const QString& name : parser.unknownOptionNames()) {
            std::fprintf(stderr, "QelPcScTest: unknown option '%s' ignored\n", qPrintable(name));
        }
        if (parser.unknownOptionNames().isEmpty()) {
            std::fprintf(stderr, "QelPcScTest: %s Ignored.\n", qPrintable(parser.errorText()));
        }
    }
    for (const QString& argument : parser.positionalArguments()) {
        std::fprintf(stderr, "QelPcScTest: argument '%s' ignored\n", qPrintable(argument));
    }
    return ProgramOptions{parser.isSet(pseLoopOption())};
}
