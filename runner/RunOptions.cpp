/*
 * Turns the runner's arguments into RunOptions or into a help, version or error answer, and turns
 * RunOptions back into the arguments of one reader's child. ParseRunOptions binds every option to
 * a field or a local string through an option table and reads the words after the program name. It
 * then checks in a fixed order: split problems, help, version, stray arguments, bad values, reader
 * names, option pairs, and last the output folder and the named files. Each refusal goes through
 * Failure.
 */
#include "RunOptions.h"

#include <QDir>
#include <QFileInfo>
#include <limits>
#include <string>
#include <vector>

#include "OptionTable.h"

namespace qel {

namespace {

// Builds the Error answer: the problem after the runner's name, then a line pointing to --help, so
// problem "x" reads "<name>: x" and "Try '<name> --help'."; exitStatus() maps the Error request to
// kExitBadOption.
ParsedCommandLine Failure(const QString& problem) {
    ParsedCommandLine result;
    result.request = ParsedCommandLine::Request::Error;
    result.text =
        QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QString::fromLatin1(kRunnerName), problem);
    return result;
}

// The highest value an open-ended number may take; passed as highest, it also switches the range
// text to the "from N on" form.
constexpr int kNoEnd = std::numeric_limits<int>::max();

// A whole number from `lowest` to `highest`, named by its long name however it was given.
template <typename Field>
options::Option Number(std::vector<std::string> names, std::string valueName, std::string help,
                       Field& field, int lowest, int highest) {
    // For -n/--cards (1 to kNoEnd) a value "x" is refused with "--cards takes a whole number from
    // 1 on, not 'x'"; for --loop-count the range reads "from 1 to 99".
    const std::string range =
        highest == kNoEnd ? "from " + std::to_string(lowest) + " on"
                          : "from " + std::to_string(lowest) + " to " + std::to_string(highest);
    const std::string words = "--" + names.back() + " takes a whole number " + range + ", not '";
    // The lambda captures the message prefix by value, since the option is returned and may call
    // it after this function has ended; its bool argument is not used.
    return options::Number(
        std::move(names), std::move(valueName), std::move(help), field, lowest, highest,
        [words](std::string_view value, bool) { return words + std::string(value) + "'"; });
}

// Given to HelpText with the usage line when --help is asked.
constexpr const char* kDescription =
    "Tests card after card in a supported reader, as the window does, and prints one line per "
    "card and a summary at the end.\nExit statuses, environment, settings and files: see "
    "qel-bench-run(1).";

}  // namespace

ParsedCommandLine ParseRunOptions(const QStringList& arguments) {
    ParsedCommandLine result;
    RunOptions& options = result.options;
    bool help = false;
    bool version = false;
    // Text options write into these standard strings; they become QStrings only after help,
    // version and the reading's problems are dealt with.
    std::vector<std::string> readers;
    std::string output;
    std::string readerNameFile;
    std::string junit;
    std::string recordDatabase;
    std::string script;
    // The table binds each option's names to the variable it fills; the Number entries go through
    // the local helper, so a refused value names the option by its long name and its range.
    const options::Table table{
        options::Switch({"h", "help"}, "Shows this help.", help),
        options::Switch({"V", "version"}, "Shows the version.", version),
        options::Switch({"q", "quiet"},
                        "Prints the cards and the summary only: no live status line, no "
                        "summary table beside --json, no count of failed cards.",
                        options.quiet),
        options::Texts({"r", "reader"}, "name",
                       "The reader: its entry text or full name. Repeat it to test several "
                       "readers side by side. Default: the first supported reader.",
                       readers),
        options::Switch({"all-readers"}, "Tests every supported reader.", options.allReaders),
        Number({"n", "cards"}, "N",
               "Stops after N cards (a PSE loop's card counts as one). Default: until "
               "interrupted.",
               options.cards, 1, kNoEnd),
        Number({"l", "loop-count"}, "N", "Write and read rounds per card (1-99, default 3).",
               options.loopCount, 1, 99),
        options::Switch({"non-stop"},
                        "Repeats the rounds until the card is pulled; a card that passed "
                        "every round until then passes. Not with --loop-count or --pse-loop.",
                        options.nonStop),
        Number({"c", "countdown"}, "seconds",
               "Seconds between insertion and test (1-99, default 3).", options.countdownSeconds, 1,
               99),
        options::Switch({"auto-reload"}, "Reloads the test a delay after each test began.",
                        options.autoReload),
        Number({"reload-delay"}, "seconds", "The auto reload's delay (1-99, default 8).",
               options.reloadDelaySeconds, 1, 99),
        options::Text({"o", "output"}, "folder",
                      "Folder for result files and TestSession.csv. Default: the current folder.",
                      output),
        options::Switch({"no-save"}, "Saves no result files.", options.save, false),
        options::Switch({"pse-loop"},
                        "Runs the PSE selection loop instead of the command script; a card "
                        "passes when it ends the loop itself. Not with --loop-count, "
                        "--non-stop or --strict.",
                        options.pseLoop),
        options::Switch({"json"},
                        "One JSON object per card instead of the line, and a summary object "
                        "at the end.",
                        options.json),
        options::Text({"junit"}, "file",
                      "Also writes the cards as a JUnit XML report to this file, a test suite "
                      "per reader and a test case per card, rewritten whole after each card, "
                      "so that it holds every card finished when the run ends, by a signal "
                      "too.",
                      junit),
        options::Text({"record-db"}, "URL",
                      "Also sends the record to this PostgreSQL database, shared by many "
                      "stations: a libpq connection string or postgresql:// URL, without a "
                      "password (libpq reads it from ~/.pgpass, PGPASSFILE or PGPASSWORD). "
                      "Lines wait in a local spool while the database is away. Default: "
                      "RecordDatabase in the settings file.",
                      recordDatabase),
        options::Switch({"strict"},
                        "Strict verdict: a card passes only when every status word, every "
                        "record read back and its ATR are as the test card must give them; the "
                        "first broken check fails it. Default: transport (every command "
                        "answered).",
                        options.strict),
        options::Text({"script"}, "file",
                      "Runs this command script (its format: docs/scripts.md) instead of the "
                      "built-in one; every answer it expects is checked in either verdict. Not "
                      "with --pse-loop.",
                      script),
        Number({"card-timeout"}, "seconds",
               "A card's time limit in seconds; 0 for none (default 60).",
               options.cardTimeoutSeconds, 0, kNoEnd),
        Number({"service-wait"}, "seconds",
               "How long a lost PC/SC service is waited for before the run ends; 0 for not "
               "at all (default 30).",
               options.serviceWaitSeconds, 0, kNoEnd),
        // How a run of several readers hands its reader-name file to each child, whose own
        // output folder is its reader's subfolder. Not shown in the help.
        options::Text({"reader-name-file"}, "file", {}, readerNameFile),
    };
    // The program's name, arguments[0], is skipped, so Read sees only options and their values.
    std::vector<std::string> words;
    for (qsizetype i = 1; i < arguments.size(); ++i) words.push_back(arguments[i].toStdString());
    const options::Reading reading = options::Read(table, words, options::Dashes::Letters);

    // A split problem stops everything, even --help; after it help is answered before version, and
    // both before stray arguments and bad values, so --help next to a wrong value still shows the
    // help.
    const std::string splitProblem = reading.splitProblem();
    if (!splitProblem.empty()) return Failure(QString::fromStdString(splitProblem));
    if (help) {
        result.request = ParsedCommandLine::Request::Help;
        result.text = QString::fromStdString(
            options::HelpText(std::string(kRunnerName) + " [options]", kDescription, table));
        return result;
    }
    if (version) {
        result.request = ParsedCommandLine::Request::Version;
        result.text = QString::fromStdString(options::VersionLine(kRunnerName));
        return result;
    }
    if (const options::Problem* stray = reading.first(options::Problem::Kind::Argument)) {
        return Failure(QStringLiteral("unexpected argument '%1'")
                           .arg(QString::fromStdString(stray->argument)));
    }
    if (const options::Problem* bad = reading.first(options::Problem::Kind::BadValue)) {
        return Failure(QString::fromStdString(bad->words));
    }

    // Names are compared as given: an empty one is refused, and a name given twice fails at its
    // first entry, so -r A -r B -r A reports reader 'A'.
    for (const std::string& name : readers) options.readers << QString::fromStdString(name);
    for (const QString& name : options.readers) {
        if (name.isEmpty()) return Failure(QStringLiteral("--reader takes a reader's name"));
        if (options.readers.count(name) > 1) {
            return Failure(QStringLiteral("reader '%1' is named twice").arg(name));
        }
    }
    if (options.allReaders && !options.readers.isEmpty()) {
        return Failure(QStringLiteral("--all-readers and --reader exclude each other"));
    }
    // Asked through isGiven, because reloadDelaySeconds always holds a number (8 by default) and
    // an explicit --reload-delay 8 could not otherwise be told apart.
    if (reading.isGiven("reload-delay") && !options.autoReload) {
        return Failure(QStringLiteral("--reload-delay goes with --auto-reload"));
    }
    // A run that would ignore an option is not what its script asked for.
    const struct {
        // Switches are judged by their value; --loop-count by whether it was given, since its
        // field holds 3 anyway, and --script likewise, since scriptFile is only filled further
        // down.
        const char* option;
        bool given;
        const char* with;
        bool withGiven;
    } exclusions[] = {
        {"--pse-loop", options.pseLoop, "--non-stop", options.nonStop},
        {"--pse-loop", options.pseLoop, "--loop-count", reading.isGiven("loop-count")},
        {"--pse-loop", options.pseLoop, "--strict", options.strict},
        {"--pse-loop", options.pseLoop, "--script", reading.isGiven("script")},
        {"--non-stop", options.nonStop, "--loop-count", reading.isGiven("loop-count")},
    };
    // The first colliding pair in table order names the error: --pse-loop --non-stop --loop-count
    // 5 reports --pse-loop and --non-stop.
    for (const auto& e : exclusions) {
        if (e.given && e.withGiven) {
            return Failure(QStringLiteral("%1 and %2 exclude each other")
                               .arg(QLatin1String(e.option), QLatin1String(e.with)));
        }
    }
    // A relative folder is taken from the current folder now and made absolute below, before
    // main() moves into it.
    const QString folder =
        reading.isGiven("output") ? QString::fromStdString(output) : QDir::currentPath();
    // A missing path fails here too, as isDir is false for it.
    if (!QFileInfo(folder).isDir()) {
        return Failure(QStringLiteral("output folder '%1' is no folder").arg(folder));
    }
    // Found now rather than at the first card's record line or result file.
    if (!QFileInfo(folder).isWritable()) {
        return Failure(QStringLiteral("output folder '%1' is read-only").arg(folder));
    }
    options.outputFolder = QFileInfo(folder).absoluteFilePath();
    if (reading.isGiven("junit")) {
        // From the folder the runner was started in, which the output folder replaces.
        const QFileInfo report(QString::fromStdString(junit));
        // The report itself need not exist, but its folder must, so --junit out/run.xml needs an
        // existing, writable out.
        const QFileInfo reportFolder(report.absolutePath());
        // An empty name or the name of an existing folder is no report file.
        if (junit.empty() || report.isDir()) {
            return Failure(QStringLiteral("--junit takes a file's name"));
        }
        // The file is replaced by a new one each time: its folder must take new files.
        if (!reportFolder.isDir() || !reportFolder.isWritable()) {
            return Failure(QStringLiteral("the JUnit report's folder '%1' is no writable folder")
                               .arg(reportFolder.filePath()));
        }
        options.junitFile = report.absoluteFilePath();
    }
    if (reading.isGiven("record-db")) {
        options.recordDatabase = QString::fromStdString(recordDatabase);
        // Only a blank or whitespace-only value is refused here; the text is kept untrimmed and
        // main() reads it as a connection setting.
        if (options.recordDatabase.trimmed().isEmpty()) {
            return Failure(QStringLiteral("--record-db takes a database's address"));
        }
    }
    if (reading.isGiven("script")) {
        options.scriptFile = QString::fromStdString(script);
        // An empty name is the only refusal here; main() loads the file and stops the run if it
        // does not read.
        if (options.scriptFile.isEmpty())
            return Failure(QStringLiteral("--script takes a file's name"));
    }
    // A given file is made absolute from the starting folder; otherwise it is Readername.txt in
    // the absolute output folder, e.g. /tmp/out/Readername.txt for --output /tmp/out.
    options.readerNameFile =
        reading.isGiven("reader-name-file")
            ? QFileInfo(QString::fromStdString(readerNameFile)).absoluteFilePath()
            : QDir(options.outputFolder).filePath(QStringLiteral("Readername.txt"));
    result.request = ParsedCommandLine::Request::Run;
    return result;
}

// Writes only options a child's ParseRunOptions accepts together: --loop-count is left out under
// --non-stop or --pse-loop, and --reload-delay comes only with --auto-reload, since either would
// otherwise be refused.
QStringList ChildArguments(const RunOptions& options, const QString& fullName,
                           const QString& folder) {
    // One reader per child and JSON lines always, whatever the parent prints; the folder is the
    // child's own.
    QStringList arguments{QStringLiteral("--reader"), fullName, QStringLiteral("--json"),
                          QStringLiteral("--output"), folder};
    // Without a card limit the option is left out, so the child also runs until interrupted.
    if (options.cards) arguments << QStringLiteral("--cards") << QString::number(*options.cards);
    if (!options.nonStop && !options.pseLoop) {
        arguments << QStringLiteral("--loop-count") << QString::number(options.loopCount);
    }
    // These have no partner rules, so they are always written, defaults included; every child
    // shares the run's reader-name file though its output folder differs.
    arguments << QStringLiteral("--countdown") << QString::number(options.countdownSeconds)
              << QStringLiteral("--card-timeout") << QString::number(options.cardTimeoutSeconds)
              << QStringLiteral("--service-wait") << QString::number(options.serviceWaitSeconds)
              << QStringLiteral("--reader-name-file") << options.readerNameFile;
    if (options.nonStop) arguments << QStringLiteral("--non-stop");
    if (options.autoReload) {
        arguments << QStringLiteral("--auto-reload") << QStringLiteral("--reload-delay")
                  << QString::number(options.reloadDelaySeconds);
    }
    if (!options.save) arguments << QStringLiteral("--no-save");
    if (options.pseLoop) arguments << QStringLiteral("--pse-loop");
    if (options.strict) arguments << QStringLiteral("--strict");
    if (options.quiet) arguments << QStringLiteral("--quiet");
    // main() has made scriptFile absolute before the children start, as each works in its own
    // folder.
    if (!options.scriptFile.isEmpty())
        arguments << QStringLiteral("--script") << options.scriptFile;
    // main() has replaced this with the resolved connection, so a database taken from the settings
    // file is passed on explicitly.
    if (!options.recordDatabase.isEmpty()) {
        arguments << QStringLiteral("--record-db") << options.recordDatabase;
    }
    return arguments;
}

}  // namespace qel
