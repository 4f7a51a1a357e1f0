#include "RunOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <limits>

#include "QelVersion.h"

namespace qel {

namespace {

struct NumberOption {
    QCommandLineOption option;
    int lowest;
    int highest;
};

NumberOption Number(const QStringList& names, const QString& description, int lowest, int highest,
                    const QString& valueName) {
    return {QCommandLineOption(names, description, valueName), lowest, highest};
}

// The value of a number option, or an error text.
std::optional<int> ReadNumber(const QCommandLineParser& parser, const NumberOption& number,
                              QString* error) {
    const QString text = parser.value(number.option);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = digits.match(text).hasMatch();
    const qlonglong value = ok ? text.toLongLong(&ok) : 0;
    if (ok && value >= number.lowest && value <= number.highest) return static_cast<int>(value);
    const QString range =
        number.highest == std::numeric_limits<int>::max()
            ? QStringLiteral("from %1 on").arg(number.lowest)
            : QStringLiteral("from %1 to %2").arg(number.lowest).arg(number.highest);
    *error = QStringLiteral("--%1 takes a whole number %2, not '%3'")
                 .arg(number.option.names().constLast(), range, text);
    return std::nullopt;
}

ParsedCommandLine Failure(const QString& problem) {
    ParsedCommandLine result;
    result.request = ParsedCommandLine::Request::Error;
    result.text =
        QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QString::fromLatin1(kRunnerName), problem);
    return result;
}

}  // namespace

ParsedCommandLine ParseRunOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tests card after card in a supported reader, as the window does, and "
                       "prints one line per card and a summary at the end. Exit status: 0 "
                       "every card passed, 1 the PC/SC library could not be opened, 2 a bad "
                       "option or setting or lost output, 3 at least one card failed, 4 no "
                       "supported reader, 5 the reader in use by another tester, 6 ended by a "
                       "signal before N cards. When several apply: 2, 1, 5, 4, 6, 3."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version."));
    const QCommandLineOption reader(
        {QStringLiteral("r"), QStringLiteral("reader")},
        QStringLiteral("The reader: its entry text or full name. Repeat it to test several "
                       "readers side by side. Default: the first supported reader."),
        QStringLiteral("name"));
    const QCommandLineOption allReaders(QStringLiteral("all-readers"),
                                        QStringLiteral("Tests every supported reader."));
    const NumberOption cards =
        Number({QStringLiteral("n"), QStringLiteral("cards")},
               QStringLiteral("Stops after N cards. Default: until interrupted."), 1,
               std::numeric_limits<int>::max(), QStringLiteral("N"));
    const NumberOption loopCount =
        Number({QStringLiteral("l"), QStringLiteral("loop-count")},
               QStringLiteral("Write and read rounds per card (1-99, default 3)."), 1, 99,
               QStringLiteral("N"));
    const QCommandLineOption nonStop(
        QStringLiteral("non-stop"), QStringLiteral("Repeats the rounds until the card is pulled."));
    const NumberOption countdown =
        Number({QStringLiteral("c"), QStringLiteral("countdown")},
               QStringLiteral("Seconds between insertion and test (1-99, default 3)."), 1, 99,
               QStringLiteral("seconds"));
    const QCommandLineOption autoReload(
        QStringLiteral("auto-reload"),
        QStringLiteral("Reloads the test a delay after each test began."));
    const NumberOption reloadDelay =
        Number({QStringLiteral("reload-delay")},
               QStringLiteral("The auto reload's delay (1-99, default 8)."), 1, 99,
               QStringLiteral("seconds"));
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Folder for result files and TestSession.csv. Default: the current "
                       "folder."),
        QStringLiteral("folder"));
    const QCommandLineOption noSave(QStringLiteral("no-save"),
                                    QStringLiteral("Saves no result files."));
    const QCommandLineOption pseLoop(
        QStringLiteral("pse-loop"),
        QStringLiteral("Runs the PSE selection loop instead of the command script."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object per card instead of the line."));
    const NumberOption cardTimeout =
        Number({QStringLiteral("card-timeout")},
               QStringLiteral("A card's time limit in seconds; 0 for none (default 60)."), 0,
               std::numeric_limits<int>::max(), QStringLiteral("seconds"));
    // How a run of several readers hands its reader-name file to each child, whose own
    // output folder is its reader's subfolder.
    QCommandLineOption readerNameFile(QStringLiteral("reader-name-file"), QString(),
                                      QStringLiteral("file"));
    readerNameFile.setFlags(QCommandLineOption::HiddenFromHelp);
    for (const QCommandLineOption& option :
         {help, version, reader, allReaders, cards.option, loopCount.option, nonStop,
          countdown.option, autoReload, reloadDelay.option, output, noSave, pseLoop, json,
          cardTimeout.option, readerNameFile}) {
        parser.addOption(option);
    }

    if (!parser.parse(arguments)) return Failure(parser.errorText());
    ParsedCommandLine result;
    if (parser.isSet(help)) {
        result.request = ParsedCommandLine::Request::Help;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.request = ParsedCommandLine::Request::Version;
        result.text = QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kRunnerName),
                                                    QStringLiteral(QEL_UTILITY_VERSION));
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    }

    RunOptions& options = result.options;
    QString error;
    const auto number = [&](const NumberOption& option, int fallback) {
        if (!parser.isSet(option.option) || !error.isEmpty()) return fallback;
        return ReadNumber(parser, option, &error).value_or(fallback);
    };
    if (parser.isSet(cards.option)) options.cards = number(cards, 0);
    options.loopCount = number(loopCount, options.loopCount);
    options.countdownSeconds = number(countdown, options.countdownSeconds);
    options.reloadDelaySeconds = number(reloadDelay, options.reloadDelaySeconds);
    options.cardTimeoutSeconds = number(cardTimeout, options.cardTimeoutSeconds);
    if (!error.isEmpty()) return Failure(error);

    options.readers = parser.values(reader);
    for (const QString& name : options.readers) {
        if (name.isEmpty()) return Failure(QStringLiteral("--reader takes a reader's name"));
        if (options.readers.count(name) > 1) {
            return Failure(QStringLiteral("reader '%1' is named twice").arg(name));
        }
    }
    options.allReaders = parser.isSet(allReaders);
    if (options.allReaders && !options.readers.isEmpty()) {
        return Failure(QStringLiteral("--all-readers and --reader exclude each other"));
    }
    options.autoReload = parser.isSet(autoReload);
    if (parser.isSet(reloadDelay.option) && !options.autoReload) {
        return Failure(QStringLiteral("--reload-delay goes with --auto-reload"));
    }
    const QString folder = parser.isSet(output) ? parser.value(output) : QDir::currentPath();
    if (!QFileInfo(folder).isDir()) {
        return Failure(QStringLiteral("output folder '%1' is no folder").arg(folder));
    }
    options.outputFolder = QFileInfo(folder).absoluteFilePath();
    options.readerNameFile =
        parser.isSet(readerNameFile)
            ? QFileInfo(parser.value(readerNameFile)).absoluteFilePath()
            : QDir(options.outputFolder).filePath(QStringLiteral("Readername.txt"));
    options.nonStop = parser.isSet(nonStop);
    options.save = !parser.isSet(noSave);
    options.pseLoop = parser.isSet(pseLoop);
    options.json = parser.isSet(json);
    result.request = ParsedCommandLine::Request::Run;
    return result;
}

QStringList ChildArguments(const RunOptions& options, const QString& fullName,
                           const QString& folder) {
    QStringList arguments{QStringLiteral("--reader"), fullName, QStringLiteral("--json"),
                          QStringLiteral("--output"), folder};
    if (options.cards) arguments << QStringLiteral("--cards") << QString::number(*options.cards);
    arguments << QStringLiteral("--loop-count") << QString::number(options.loopCount)
              << QStringLiteral("--countdown") << QString::number(options.countdownSeconds)
              << QStringLiteral("--card-timeout") << QString::number(options.cardTimeoutSeconds)
              << QStringLiteral("--reader-name-file") << options.readerNameFile;
    if (options.nonStop) arguments << QStringLiteral("--non-stop");
    if (options.autoReload) {
        arguments << QStringLiteral("--auto-reload") << QStringLiteral("--reload-delay")
                  << QString::number(options.reloadDelaySeconds);
    }
    if (!options.save) arguments << QStringLiteral("--no-save");
    if (options.pseLoop) arguments << QStringLiteral("--pse-loop");
    return arguments;
}

}  // namespace qel
